// A data-send report: a JSON object that starts as {"type": T}, may be given further
// members by its owner, and is sent to the analytics service when it goes out of
// scope, together with an "info" member that identifies the client and the user.
#ifndef VANTO_KERNEL_GLOBAL_REPORT_H_
#define VANTO_KERNEL_GLOBAL_REPORT_H_

#include <json/json.h>

#include <string>

namespace vanto::REPORT {

class GlobalReport {
 public:
  explicit GlobalReport(const std::string& type);
  // Sends the report (see Body); failures are dropped.
  ~GlobalReport();
  GlobalReport(const GlobalReport&) = delete;
  GlobalReport& operator=(const GlobalReport&) = delete;

  Json::Value& Object() { return object_; }

  // What the destructor posts: the object with "info" set to the compact JSON text of
  // {"user_id", "netbar_id", "guid", "ct", "cn", "af", "cv", "tm"}.
  Json::Value Body() const;

 private:
  Json::Value object_;
};

// The client and user fields of a report's "info" member, read now.
Json::Value ReportInfo();

}  // namespace vanto::REPORT

#endif  // VANTO_KERNEL_GLOBAL_REPORT_H_
