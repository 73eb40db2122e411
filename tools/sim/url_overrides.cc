/*
 * Builds the override object from kServiceHostKeys: the bare-host key gets |host|, every other key
 * gets |base_url|.
 */
#include "sim/url_overrides.h"

#include <cstring>

namespace vanto::sim {

Json::Value MakeUrlOverrides(const std::string& base_url, const std::string& host) {
  Json::Value overrides(Json::objectValue);
  for (const char* key : kServiceHostKeys) {
    overrides[key] = std::strcmp(key, kBareHostKey) == 0 ? host : base_url;
  }
  return overrides;
}

}  // namespace vanto::sim
