// vantoctl login: sign in with a token, a phone code or the kept session, or sign out.
// A successful sign-in keeps the session in the base directory, so a later command can
// sign in again with --auto (or --auto-login).
#include <fmt/core.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "catalogue_view.h"
#include "commands.h"
#include "output.h"
#include "session.h"
#include "user_view.h"

namespace vantoctl {
namespace {

// AddLoginCommand makes --token, --phone, --auto and --logout exclusive and needs one of them;
// --code, --ticket and --rand need --phone.
struct LoginOptions {
  std::string token;
  std::string type;
  std::string phone;
  std::string code;
  std::string ticket;
  std::string random_text;
  bool automatic = false;
  bool logout = false;
};

// The prompt has no newline, so stdout is flushed before getline blocks. Trailing carriage returns
// and spaces are stripped: "123456 \r" gives "123456". Leading spaces are kept, and end of input
// gives "".
std::string AskForCode(const std::string& phone) {
  fmt::print("  SMS code sent to {}: ", phone);
  std::fflush(stdout);
  std::string code;
  std::getline(std::cin, code);
  while (!code.empty() && (code.back() == '\r' || code.back() == ' ')) code.pop_back();
  return code;
}

// Phone and SMS code for a login token; empty when the code was only sent.
std::u16string PhoneToken(const KernelClient& kernel, const LoginOptions& options, bool json) {
  std::string code = options.code;
  // Without --code, the service is first asked to send one, with the captcha ticket and random
  // text passed as given (empty when not set).
  if (code.empty()) {
    const std::u16string phone = ToUtf16(options.phone);
    const std::u16string ticket = ToUtf16(options.ticket);
    const std::u16string random_text = ToUtf16(options.random_text);
    Require(kernel,
            CallAsync(
                [&](const void* context, AsyncCallback callback) {
                  return VANTO_FN(kernel, Vanto_GetPhoneCode)(context, phone.c_str(),
                                                              ticket.c_str(),
                                                              random_text.c_str(), callback);
                },
                DataShape::kText),
            "sending the SMS code");
    // With JSON output or a stdin that is not a terminal, nobody can be asked, so the code is
    // reported as sent and "" is returned; RunLogin stops on that.
    if (json || isatty(STDIN_FILENO) == 0) {
      if (json) {
        Json::Value out(Json::objectValue);
        out["code_sent"] = options.phone;
        PrintJson(out);
      } else {
        PrintField("code sent", options.phone + " (run again with --code)", Tone::kGood);
      }
      return u"";
    }
    code = AskForCode(options.phone);
    // An empty answer at the prompt ends the command instead of sending an empty code.
    if (code.empty()) throw std::runtime_error("no code given");
  }
  const std::u16string phone = ToUtf16(options.phone);
  const std::u16string code16 = ToUtf16(code);
  // Phone sign-in yields a text token, which RunLogin then passes to the same token sign-in used
  // by --token.
  const AsyncOutcome login = CallAsync(
      [&](const void* context, AsyncCallback callback) {
        return VANTO_FN(kernel, Vanto_ExcutePhoneLogin)(context, phone.c_str(), code16.c_str(),
                                                        callback);
      },
      DataShape::kText);
  Require(kernel, login, "phone sign-in");
  // A successful call that still carries no text is an error, because an empty token is how
  // PhoneToken reports "code only sent".
  if (login.text.empty()) throw std::runtime_error("phone sign-in: the service gave no token");
  return login.text;
}

// Handles one of three cases in turn: sign-out, sign-in with the kept session, or sign-in with a
// token that may come from a phone code. It then reads the user the kernel holds.
void RunLogin(const KernelOptions& kernel_options, const LoginOptions& options,
              const CommonOptions& common) {
  KernelOptions plain = kernel_options;
  plain.auto_login = false;  // this command signs in itself
  auto started = OpenKernel(plain, common);
  const KernelClient& kernel = started->client();
  // Constructed before any sign-in call; the events it lists are printed at the end of the text
  // output.
  EventReceiver events(kernel);

  if (options.logout) {
    Require(kernel, CallAsync([&](const void* context, AsyncCallback callback) {
              return VANTO_FN(kernel, Vanto_UserLogoutFromAccount)(context, callback);
            }),
            "signing out");
    if (common.json) {
      Json::Value out(Json::objectValue);
      out["signed_out"] = true;
      PrintJson(out);
    } else {
      PrintField("signed out", "the kept session is cleared", Tone::kGood);
    }
    return;
  }

  std::string how;
  if (options.automatic) {
    how = "kept session";
    Require(kernel, CallAsync([&](const void* context, AsyncCallback callback) {
              return VANTO_FN(kernel, Vanto_UserAutoLogin)(context, callback);
            }),
            "automatic sign-in");
  } else {
    std::u16string credential;
    std::u16string type;
    if (!options.phone.empty()) {
      // The phone path turns the phone and code into a token and signs in with type "phone".
      credential = PhoneToken(kernel, options, common.json);
      if (credential.empty()) return;  // the code was sent; the user runs again with it
      type = u"phone";
      how = "phone code";
    } else {
      credential = ToUtf16(options.token);
      type = ToUtf16(options.type);
      how = "token";
    }
    Require(kernel,
            CallAsync([&](const void* context, AsyncCallback callback) {
              return VANTO_FN(kernel, Vanto_UserLoginFromToken)(context, credential.c_str(),
                                                                type.c_str(), callback);
            }),
            "sign-in");
  }
  // A sign-in the kernel accepted but that left no user is treated as an error.
  const std::optional<UserRow> user = ReadUser(kernel);
  if (!user) throw std::runtime_error("signed in, but the kernel holds no user");
  if (common.json) {
    Json::Value out = ToJson(*user);
    out["signed_in_with"] = how;
    PrintJson(out);
    return;
  }
  PrintTitle("Signed in");
  PrintField("with", how);
  PrintUser(*user);
  std::string seen;
  // Only the event numbers are listed, comma-joined; the parameters are ignored.
  for (const auto& [event, parameter] : events.Events()) {
    seen += (seen.empty() ? "" : ", ") + std::to_string(event);
  }
  PrintField("events", seen.empty() ? "(none)" : seen, Tone::kDim);
}

}  // namespace

void AddLoginCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand(
      "login", "Sign in (token, phone code or the kept session) or sign out");
  auto kernel_options = AddKernelOptions(cmd, common);
  auto options = std::make_shared<LoginOptions>();
  auto* token = cmd->add_option("--token", options->token, "Sign in with a login token or credential");
  cmd->add_option("--type", options->type, "How the token was obtained (default: token)");
  auto* phone = cmd->add_option("--phone", options->phone,
                                "Sign in with a phone number: sends an SMS code, then asks for it");
  cmd->add_option("--code", options->code, "The SMS code (skips sending one)")->needs(phone);
  cmd->add_option("--ticket", options->ticket, "Captcha ticket for sending the code")->needs(phone);
  cmd->add_option("--rand", options->random_text, "Captcha random text")->needs(phone);
  auto* automatic = cmd->add_flag("--auto", options->automatic,
                                  "Sign in with the session kept from the last sign-in");
  auto* logout = cmd->add_flag("--logout", options->logout,
                               "Sign out and clear the kept session");
  // The exclusions are pairwise; the callback below adds the check that at least one of the four
  // was given.
  token->excludes(phone, automatic, logout);
  phone->excludes(automatic, logout);
  automatic->excludes(logout);
  cmd->callback([kernel_options, options, &common] {
    if (options->token.empty() && options->phone.empty() && !options->automatic &&
        !options->logout) {
      throw CLI::RequiredError("one of --token, --phone, --auto, --logout");
    }
    RunLogin(*kernel_options, *options, common);
  });
}

}  // namespace vantoctl
