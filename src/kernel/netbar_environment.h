// Whether this machine stands in an internet cafe, as the netbar sign-in requires.
//
// A cafe installation ships the netbar environment file (config/ + the configuration's
// CONFIG_NETBAR_ENVIRONMENT, "netbarenv.json" by default, enciphered with the
// configuration key like the other files of config/):
//
//   {"markers": ["/opt/cafe-agent/agent.conf", "/var/lib/cafe-agent/registered"]}
//
// Each marker is an absolute path that a cafe's management software leaves on its
// machines; the machine is in a cafe when one of them exists. Relative paths are
// ignored, so the file can only name places of its own choosing, never ones made from
// other input. Without the file, or without a marker that exists, the machine is not
// in a cafe.
#ifndef VANTO_KERNEL_NETBAR_ENVIRONMENT_H_
#define VANTO_KERNEL_NETBAR_ENVIRONMENT_H_

#include <string>

namespace vanto {

class NetbarEnvironment {
 public:
  // The environment file's path under the base directory.
  static std::string FilePath();
  // Runs the check and logs its outcome ("login location success：<marker>" or
  // "login location failed：<file>").
  static bool Check();
};

}  // namespace vanto

#endif  // VANTO_KERNEL_NETBAR_ENVIRONMENT_H_
