// Event records of the analytics service: one class per event, named after the event,
// each adding its property keys in a fixed order. Values are always text; numbers are
// written in decimal.
//
//   SendSensorsData(login_process({.status = "login_success", ...}));
//
// Nothing here waits for the service: sending queues the record and forgets it.
#ifndef VANTO_KERNEL_SENSORS_DATA_REPORT_H_
#define VANTO_KERNEL_SENSORS_DATA_REPORT_H_

#include <string>
#include <utility>
#include <vector>

namespace vanto {

class CSensorsDataReport {
 public:
  using Property = std::pair<std::string, std::string>;  // UTF-8 key and value

  virtual ~CSensorsDataReport() = default;

  // The event's name: the name of the concrete class.
  const std::string& Name() const { return name_; }
  const std::vector<Property>& Properties() const { return properties_; }
  // The properties as one line of compact JSON (each a string member), or empty text
  // when there are none.
  std::string ContextText() const;

 protected:
  explicit CSensorsDataReport(std::string name) : name_(std::move(name)) {}
  void Add(std::string key, std::string value);
  void Add(std::string key, long long value);

 private:
  std::string name_;
  std::vector<Property> properties_;
};

// Progress of an acceleration start.
class acc_process final : public CSensorsDataReport {
 public:
  struct Values {
    std::string area_id, status, gamename, result, gameid, gamestatus, gametype, gameserver,
        svrnode, localnode, errcode, mode, area_name, errstr, acc_process_time, node_mode, net_mode,
        acc_id;
  };
  explicit acc_process(const Values& v);
};

// The end of an acceleration with its traffic and quality figures.
class acc_finish final : public CSensorsDataReport {
 public:
  struct Values {
    std::string gamename, source, gameid, gametype, gameserver, svrnode, localnode, mode, net_mode,
        acc_id, traffic, times, local_rate, local_delay, T1_rate, T1_delay, acc_T2_rate,
        acc_T2_delay, acc_all_rate, acc_all_delay, accel_flow_down, accel_flow_up;
  };
  explicit acc_finish(const Values& v);
};

// The outcome of a sign-in.
class login_process final : public CSensorsDataReport {
 public:
  struct Values {
    std::string status;
    std::string result;
    long long errorcode = 0;
    std::string logintype;
    std::string sid;
    std::string svr_sid;
    std::string supply;
    std::string account;
  };
  explicit login_process(const Values& v);
};

// A sign-in the user asked for.
class login_click final : public CSensorsDataReport {
 public:
  struct Values {
    std::string status;
    std::string result;
    long long errorcode = 0;
    std::string logintype;
    std::string sid;
    std::string svr_sid;
    std::string supply;
  };
  explicit login_click(const Values& v);
};

// A verification-code request that failed.
class sendmsg_fail final : public CSensorsDataReport {
 public:
  struct Values {
    std::string source;
    long long errorcode = 0;
  };
  explicit sendmsg_fail(const Values& v);
};

// Queues |record| for the analytics service ("/api/v1/data") with no caller context
// and no callback; a record that cannot be queued or delivered is dropped.
void SendSensorsData(const CSensorsDataReport& record);

}  // namespace vanto

#endif  // VANTO_KERNEL_SENSORS_DATA_REPORT_H_
