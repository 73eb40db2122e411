// The phone accounts the user signed in with, most recent first, kept in
// config/history.json (enciphered with the configuration key) for the sign-in form.
#ifndef VANTO_COMMON_ACCOUNT_HISTORY_H_
#define VANTO_COMMON_ACCOUNT_HISTORY_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "common/singleton.h"

namespace vanto {

class AccountHistory {
 public:
  // How many accounts are remembered.
  static constexpr std::size_t kMaxAccounts = 3;

  // Replaces the list with the non-empty strings of the file's "Phone" array, in file
  // order; a missing or unreadable file gives an empty list.
  void Load();

  // Puts |account| first, drops its older copy, keeps at most kMaxAccounts and rewrites
  // the file (its other members kept). An empty account changes nothing. A failed write
  // keeps the new list in memory.
  void Remember(const std::u16string& account);

  std::vector<std::u16string> Accounts() const;

  static AccountHistory& Get() { return TSingleton<AccountHistory>::Instance(); }

 private:
  bool Save();

  mutable std::mutex mutex_;
  std::vector<std::u16string> accounts_;
  // Orders whole rewrites, so the file always ends with the latest list; mutex_ itself is
  // never held while the file is read or written.
  std::mutex save_mutex_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_ACCOUNT_HISTORY_H_
