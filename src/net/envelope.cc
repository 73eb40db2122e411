/*
 * Turns a parsed answer into success, message and payload according to an endpoint's envelope
 * rule. Small helpers read members only from JSON objects, accept a code only when it is integral
 * and in range, and render any member as text. Each case of the switch picks its own success test,
 * message source and payload.
 */
#include "net/envelope.h"

#include "common/json_file.h"
#include "common/text.h"

namespace vanto::net {
namespace {

// The member as text when it is a string; numbers and the like are rendered.
std::string TextOf(const Json::Value& value) {
  // Non-string scalars go through jsoncpp's asString, e.g. the number 42 becomes "42" and true
  // becomes "true"; objects and arrays become compact JSON.
  if (value.isString()) return value.asString();
  if (value.isNull()) return {};
  if (value.isObject() || value.isArray()) return ToCompactJson(value);
  return value.asString();
}

const Json::Value* Member(const Json::Value& root, const char* name) {
  // An array or scalar root has no members, so every code or success test on it fails.
  if (!root.isObject()) return nullptr;
  return root.find(name, name + std::char_traits<char>::length(name));
}

bool IntegerCodeIn(const Json::Value& root, long long low, long long high) {
  const Json::Value* code = Member(root, "code");
  // A code sent as text, such as "200", or as a fraction is not integral and fails.
  if (code == nullptr || !code->isIntegral()) return false;
  const long long value = code->asInt64();
  return value >= low && value <= high;
}

bool IntegerCodeIs(const Json::Value& root, long long wanted) {
  return IntegerCodeIn(root, wanted, wanted);
}

Json::Value PayloadOf(const Json::Value& root, const char* name) {
  const Json::Value* member = Member(root, name);
  return member != nullptr ? *member : Json::Value();
}

}  // namespace

EnvelopeResult ExamineEnvelope(EnvelopeRule rule, const Json::Value& root) {
  EnvelopeResult r;
  switch (rule) {
    case EnvelopeRule::kStandard: {
      const Json::Value* code = Member(root, "code");
      const Json::Value* success = Member(root, "success");
      // Both members must be present and non-null, the code integral in 100..399 and success the
      // boolean true; e.g. {"code":200,"success":"true"} fails. A message is set even on success,
      // falling back to kUnknownApiError.
      r.success = code != nullptr && !code->isNull() && success != nullptr && !success->isNull() &&
                  IntegerCodeIn(root, 100, 399) && success->isBool() && success->asBool();
      const Json::Value* errmsg = Member(root, "errmsg");
      const Json::Value* info = Member(root, "info");
      if (errmsg != nullptr && !errmsg->isNull()) {
        r.message = TextOf(*errmsg);
      } else if (info != nullptr && !info->isNull()) {
        r.message = TextOf(*info);
      } else {
        r.message = kUnknownApiError;
      }
      r.payload = PayloadOf(root, "data");
      break;
    }
    case EnvelopeRule::kGateway: {
      r.success = IntegerCodeIn(root, 100, 399);
      // The first of errmsg, msg and info that exists supplies the text, even a null one, which
      // renders empty.
      const Json::Value* text = Member(root, "errmsg");
      if (text == nullptr) text = Member(root, "msg");
      if (text == nullptr) text = Member(root, "info");
      if (text != nullptr) {
        // Cut to 1023 characters, counted in UTF-16 units as the record fields are.
        std::u16string wide = Utf8ToUtf16(TextOf(*text));
        if (wide.size() > 1023) wide.resize(1023);
        r.message = Utf16ToUtf8(wide);
      }
      r.payload = PayloadOf(root, "data");
      break;
    }
    case EnvelopeRule::kNode: {
      r.success = IntegerCodeIs(root, 1);
      const Json::Value* msg = Member(root, "msg");
      if (msg != nullptr) r.message = TextOf(*msg);
      r.payload = PayloadOf(root, "result");
      break;
    }
    // Sets no message, so a failure has an empty one; the payload is the whole root.
    case EnvelopeRule::kCode200:
      r.success = IntegerCodeIs(root, 200);
      r.payload = root;
      break;
    case EnvelopeRule::kNetbarInfo: {
      const Json::Value* success = Member(root, "success");
      r.success = success != nullptr && success->isBool() && success->asBool();
      const Json::Value* info = Member(root, "info");
      if (info != nullptr) r.message = TextOf(*info);
      r.payload = PayloadOf(root, "data");
      break;
    }
    case EnvelopeRule::kNetbarMonthHeart: {
      r.success = IntegerCodeIs(root, 200);
      const Json::Value* msg = Member(root, "msg");
      if (msg != nullptr) r.message = TextOf(*msg);
      r.payload = root;
      break;
    }
    case EnvelopeRule::kOwnRule:
      r.success = true;
      r.payload = root;
      break;
    case EnvelopeRule::kNotExamined:
      r.success = true;
      break;
  }
  return r;
}

}  // namespace vanto::net
