// The one table from result code to the message text the user sees. Vanto_Init fills
// it from the two constant tables below; until then every lookup misses.
#ifndef VANTO_COMMON_RESULT_CODE_TABLE_H_
#define VANTO_COMMON_RESULT_CODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/singleton.h"

namespace vanto {

// A kernel text: the code is kKernelCodeBase + n.
struct KernelCodeText {
  std::uint16_t n;
  const char16_t* text;
};

// An engine status text, held inline as the engine's own table holds it: the code is
// kEngineCodeBase + n.
struct EngineCodeText {
  std::uint32_t n;
  char16_t text[256];
};

inline constexpr std::size_t kKernelCodeTextCount = 102;
inline constexpr std::size_t kEngineCodeTextCount = 19;
extern const KernelCodeText kKernelCodeTexts[kKernelCodeTextCount];
extern const EngineCodeText kEngineCodeTexts[kEngineCodeTextCount];

class ResultCodeTable {
 public:
  // Inserts the kernel texts, then the engine texts; a code inserted again gets the
  // later text. Filling twice leaves the same table.
  void Fill();

  // The text of |code|, or nothing when the table has none.
  std::optional<std::u16string> Find(int code) const;
  // The text of |code|; empty when unknown (for logs and reports).
  std::u16string Text(int code) const;
  std::string TextUtf8(int code) const;

  // Vanto_GetMsgCodeString: with a null |buffer| stores the text's length plus one in
  // *length; otherwise copies at most *length units of the text and its terminator and
  // then zeroes buffer[*length - 1], so a text that does not fit comes back cut.
  // *length is left as it was. False for a null |length|, a negative *length or an
  // unknown code (buffer and length untouched); a *length of 0 writes nothing.
  bool CopyText(int code, char16_t* buffer, int* length) const;

  static ResultCodeTable& Get() { return TSingleton<ResultCodeTable>::Instance(); }

 private:
  mutable std::mutex mutex_;
  std::map<int, std::u16string> texts_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_RESULT_CODE_TABLE_H_
