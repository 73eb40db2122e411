/*
 * Builds the JSON bodies the simulator answers with: a success envelope for each response family,
 * the failure body each family gets for a simulated failure, and the Reply values that carry
 * serialized JSON, raw bytes, an empty body or a redirect. The standard family has code, success,
 * errmsg, info and data; the gateway family has code, msg and data; the node family marks success
 * with code 1 and puts the payload in result; the code-200 family adds code to members the caller
 * supplies. Every JSON reply goes through CompactJson.
 */
#include "sim/envelope.h"

namespace vanto::sim {
namespace {

const char kFailureText[] = "simulated failure";

}  // namespace

Json::Value StandardEnvelope(Json::Value data) {
  Json::Value root(Json::objectValue);
  root["code"] = 200;
  root["success"] = true;
  root["errmsg"] = Json::Value::null;
  root["info"] = "ok";
  root["data"] = std::move(data);
  return root;
}

Json::Value GatewayEnvelope(Json::Value data) {
  Json::Value root(Json::objectValue);
  root["code"] = 200;
  root["msg"] = "ok";
  root["data"] = std::move(data);
  return root;
}

Json::Value NodeEnvelope(Json::Value result) {
  Json::Value root(Json::objectValue);
  root["code"] = 1;
  root["msg"] = "ok";
  root["result"] = std::move(result);
  return root;
}

Json::Value Code200Envelope(Json::Value members) {
  // A members value that is not an object is discarded: Code200Envelope(5) gives just
  // {"code":200}.
  Json::Value root = members.isObject() ? std::move(members) : Json::Value(Json::objectValue);
  root["code"] = 200;
  return root;
}

Json::Value FailureEnvelope(Envelope family) {
  Json::Value root(Json::objectValue);
  switch (family) {
    case Envelope::kNone:
      // The kNone family has no failure body, so it returns null rather than the object built
      // above.
      return Json::Value::null;
    case Envelope::kStandard:
      root["code"] = 500;
      root["success"] = false;
      root["errmsg"] = kFailureText;
      root["info"] = kFailureText;
      root["data"] = Json::Value::null;
      break;
    case Envelope::kGateway:
      root["code"] = 500;
      root["msg"] = kFailureText;
      root["data"] = Json::Value::null;
      break;
    case Envelope::kNode:
      root["code"] = 0;
      root["msg"] = kFailureText;
      root["result"] = Json::Value::null;
      break;
    case Envelope::kCode200:
      root["code"] = 500;
      root["msg"] = kFailureText;
      break;
  }
  return root;
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

Reply Reply::Json(const Json::Value& value, int status) {
  Reply reply;
  reply.status = status;
  reply.body = CompactJson(value);
  return reply;
}

Reply Reply::Bytes(std::string bytes, std::string content_type, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(bytes);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::Empty(int status) {
  Reply reply;
  reply.status = status;
  // Clearing the content type leaves the reply with neither a body nor a type.
  reply.content_type.clear();
  return reply;
}

Reply Reply::Redirect(const std::string& location, int status) {
  Reply reply = Empty(status);
  // A redirect is an empty reply whose only addition is the Location header.
  reply.headers.emplace_back("Location", location);
  return reply;
}

}  // namespace vanto::sim
