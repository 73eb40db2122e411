// The processes the interface reminds the user about, read from config/remind.json
// (enciphered with the configuration key). The kernel never writes this file.
#ifndef VANTO_DATA_REMIND_DATA_H_
#define VANTO_DATA_REMIND_DATA_H_

#include <mutex>
#include <string>
#include <vector>

#include "common/singleton.h"

namespace vanto::DataCenter {

struct RemindEntry {
  std::u16string name;
  bool check = false;
  bool remind = false;
};

class CRemindData {
 public:
  virtual ~CRemindData() = default;

  // Replaces the list with the objects of the file's "process" array, in file order.
  // Members missing or of another type keep the entry's defaults; elements that are
  // not objects are skipped. A missing or unreadable file gives an empty list.
  void Load();

  std::vector<RemindEntry> Entries() const;

  static CRemindData& Get() { return TSingleton<CRemindData>::Instance(); }

 private:
  mutable std::mutex mutex_;
  std::vector<RemindEntry> entries_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_REMIND_DATA_H_
