/*
 * Runs the service simulator: an HTTPS and a plain-HTTP cpp-httplib server, each with its own
 * worker pool, pass every request to Serve. Serve records the request, tells the observer and
 * applies any injected fault. It then answers from a registered route, a failure envelope or a
 * 404/405 body. Simulator keeps all state in Impl and delegates to it, and routes, faults, the
 * log, files and run state each have their own lock. Start and Stop run one at a time under the
 * lifecycle mutex, and Stop wakes every sleeping delay before it stops and joins the listener
 * threads.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "sim/certificates.h"

namespace vanto::sim {
namespace {

using namespace std::chrono_literals;

// Enough workers that a few delayed or slow calls do not hold up the rest of a test.
constexpr std::size_t kWorkerThreads = 16;
// How long Start waits for both listener threads to report running before it gives up.
constexpr auto kStartTimeout = 10s;

std::string ToLower(std::string text) {
  // Each char is passed as unsigned char because tolower on a negative char value is undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of one hex digit in either case, or -1 when the char is not one.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is decoded only when two hex digits follow the '%'; anything else is copied as is.
    // Example: %2Fa gives /a, while %zz and a trailing %4 stay unchanged. '+' is never turned into
    // a blank.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::multimap<std::string, std::string> ParseQuery(const std::string& target) {
  std::multimap<std::string, std::string> query;
  std::size_t question = target.find('?');
  if (question == std::string::npos) return query;
  // Everything after the first '?' is split on '&'. Each pair splits at its first '=', so k=a=b
  // gives k with value a=b, and a name without '=' gets an empty value.
  std::string text = target.substr(question + 1);
  std::size_t start = 0;
  // The <= lets the text after the last '&' be read. Empty pairs, as in a&&b or after a trailing
  // '&', are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    if (!pair.empty()) {
      std::size_t equals = pair.find('=');
      if (equals == std::string::npos) {
        query.emplace(PercentDecode(pair), std::string());
      } else {
        query.emplace(PercentDecode(pair.substr(0, equals)),
                      PercentDecode(pair.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return query;
}

// The library adds the connection's addresses to the request headers; they were not sent.
bool IsAddedByLibrary(const std::string& name, const std::string& value,
                      const httplib::Request& req) {
  // A header is dropped only when its value equals the connection's own, so a client-sent header
  // of the same name with another value stays in the record.
  if (name == "REMOTE_ADDR") return value == req.remote_addr;
  if (name == "REMOTE_PORT") return value == std::to_string(req.remote_port);
  if (name == "LOCAL_ADDR") return value == req.local_addr;
  if (name == "LOCAL_PORT") return value == std::to_string(req.local_port);
  return false;
}

RecordedRequest Record(Listener listener, const httplib::Request& req) {
  RecordedRequest record;
  record.received = std::chrono::system_clock::now();
  record.listener = listener;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  record.query = ParseQuery(req.target);
  for (const auto& [name, value] : req.headers) {
    // Names are lower-cased for the record, and a repeated header keeps every value.
    if (!IsAddedByLibrary(name, value, req)) record.headers.emplace(ToLower(name), value);
  }
  record.body = req.body;
  // Multipart parts come from req.files and are copied whole, content included.
  for (const auto& [field, part] : req.files) {
    record.parts.push_back({part.name, part.filename, part.content_type, part.content});
  }
  return record;
}

// The port comes back through the out-parameter. For a family other than IPv4 or IPv6 the text is
// empty and the port is -1.
std::string AddressText(const sockaddr_storage& address, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    *port = ntohs(v6.sin6_port);
  } else {
    *port = -1;
  }
  return text;
}

// The library does not hand a plain-HTTP handler its socket; find it among the process's
// descriptors by the connection's two ends.
int FindConnectionSocket(const httplib::Request& req) {
  // Scans the process's descriptor table under /proc, so the cost grows with the number of open
  // descriptors.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not plain numbers, such as . and .., and the descriptor of the
    // directory being read.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // Descriptors that are not connected sockets fail one of these calls and are skipped.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
      continue;
    }
    int local_port = -1, peer_port = -1;
    AddressText(local, &local_port);
    std::string peer_address = AddressText(peer, &peer_port);
    // A match needs the local port, the peer port and the peer address to equal those the library
    // reported for this request; the result stays -1 when none matches.
    if (local_port == req.local_port && peer_port == req.remote_port &&
        peer_address == req.remote_addr) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

// Ends the connection without a byte of answer. Shutting the socket down (not closing it:
// the library still owns the descriptor) makes the client see end-of-stream at once, and
// the library's own write of the answer then fails.
void DropConnection(const httplib::Request& req) {
  // With TLS the descriptor comes from the SSL object. When no socket is found, nothing is shut
  // down.
  int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindConnectionSocket(req);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void WriteReply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.generated_size > 0) {
    // A generated body of the given size. The provider writes 'x' bytes, at most 64 KiB per call,
    // and the library calls it again until the declared size is sent. Example: 150000 bytes go out
    // as 65536, 65536 and 18928.
    res.set_content_provider(reply.generated_size, reply.content_type,
                             [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string block(64 * 1024, 'x');
                               return sink.write(block.data(), std::min(length, block.size()));
                             });
  } else if (!reply.body.empty() || !reply.content_type.empty()) {
    res.set_content(reply.body, reply.content_type);
  }
}

// Feeds one request through the server library on the calling thread, with no socket.
// The library keeps function-local statics (the table of request methods among them) that
// its worker threads would otherwise create on first use while another worker reads them;
// built here, before any listener thread exists, they are plainly shared. It also keeps a
// ThreadSanitizer build, which cannot see inside the uninstrumented library, quiet.
class WarmUpStream : public httplib::Stream {
 public:
  explicit WarmUpStream(std::string input) : input_(std::move(input)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  // Serves the canned request bytes in order; read returns 0 once they are used up, and write
  // discards everything.
  ssize_t read(char* ptr, std::size_t size) override {
    std::size_t n = std::min(size, input_.size() - position_);
    input_.copy(ptr, n, position_);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 1;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 2;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string input_;
  std::size_t position_ = 0;
};

class WarmUpServer : public httplib::Server {
 public:
  void Run() {
    Get("/warm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    // A GET with a query and headers, answered by the /warm route registered above.
    WarmUpStream stream("GET /warm?a=b HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    bool closed = false;
    // Runs the library's request processing on the stream directly; no socket or thread is
    // involved.
    process_request(stream, true, closed, [](httplib::Request&) {});
  }
};

void WarmUpServerLibrary() {
  // Warms up once per process, however many simulators start; concurrent callers wait until it is
  // done.
  static std::once_flag once;
  std::call_once(once, [] { WarmUpServer().Run(); });
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> writes{0};
  // The process id and a per-process counter make each temporary name unique, so concurrent writes
  // of the same path never share one. Example: ca.pem becomes ca.pem.tmp4242-1 for the first
  // write.
  std::string temporary =
      path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++writes);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.flush();
    // The flush brings out a failed write while the temporary can still be removed.
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // rename replaces the target in one step, so readers see either the old or the new whole file.
  // The temporary is removed when the rename fails.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The JSON error object used for 404, 405 and handler failures, e.g. {"code":404,"msg":"no such
// endpoint"}.
Json::Value ErrorBody(int code, const std::string& message) {
  Json::Value body(Json::objectValue);
  body["code"] = code;
  body["msg"] = message;
  return body;
}

}  // namespace

struct Simulator::Impl {
  // One listener: its server, the thread running its accept loop, a flag set when that loop
  // returns (stopped or failed), and the bound port.
  struct RunningServer {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> finished{false};
    int port = 0;
  };

  Impl(Simulator& owner_in, SimulatorOptions options_in)
      : owner(owner_in), options(std::move(options_in)) {
    // ca_pem always holds this CA. With untrusted_certificate, the served certificate is signed by
    // a second CA that is never exported, so a client trusting ca_pem rejects the connection.
    ca = MakeCertificateAuthority("Vanto Simulator CA");
    ca_pem = CertificatePem(ca.certificate.get());
    if (options.untrusted_certificate) {
      KeyAndCertificate stranger = MakeCertificateAuthority("Vanto Simulator Unknown CA");
      served = MakeServerCertificate(stranger);
    } else {
      served = MakeServerCertificate(ca);
    }
  }

  bool Start();
  void Stop();
  void TearDown();  // lifecycle_mutex held
  bool Listen(RunningServer& listener, int requested_port, const char* name);
  void Configure(httplib::Server& server, Listener listener);
  void Serve(Listener listener, const httplib::Request& req, httplib::Response& res);
  std::optional<Endpoint> FindRoute(const std::string& method, const std::string& path,
                                    std::string* tail) const;
  bool PathKnown(const std::string& path) const;
  Reply RunHandler(const Endpoint& endpoint, const RecordedRequest& request, std::string tail);
  std::string BaseUrl(const char* scheme, int port) const;
  bool Sleep(std::chrono::milliseconds duration) const;
  void SetError(std::string text) {
    std::lock_guard<std::mutex> lock(state_mutex);
    error = std::move(text);
  }

  Simulator& owner;
  const SimulatorOptions options;
  KeyAndCertificate ca;
  KeyAndCertificate served;
  std::string ca_pem;

  std::mutex lifecycle_mutex;  // one Start or Stop at a time
  mutable std::mutex state_mutex;
  std::string error;
  bool running = false;
  RunningServer https;
  RunningServer http;

  // stopping is guarded by stop_mutex and signalled by stop_signal. Once TearDown sets it, every
  // Sleep is cut short; Start clears it.
  mutable std::mutex stop_mutex;
  mutable std::condition_variable stop_signal;
  bool stopping = false;

  // Every request reads the routes under a shared lock; AddEndpoint changes them under an
  // exclusive one.
  mutable std::shared_mutex routes_mutex;
  std::map<std::pair<std::string, std::string>, Endpoint> exact_routes;  // method, path
  std::vector<Endpoint> prefix_routes;  // path holds the prefix; longest first

  RequestLog log;
  FaultTable faults;
  // A global switch: while it is set, every routed call whose endpoint has a failure family gets
  // that family's failure envelope.
  std::atomic<bool> envelope_failure{false};
  // Seconds added to the real time by ServerTime.
  std::atomic<std::int64_t> clock_skew{0};

  mutable std::mutex files_mutex;
  std::map<std::string, std::string> files;

  std::mutex observer_mutex;
  // Called for each recorded request on the worker thread serving it, under observer_mutex, so
  // observer calls never overlap.
  std::function<void(const RecordedRequest&)> observer;
};

bool Simulator::Impl::Listen(RunningServer& listener, int requested_port, const char* name) {
  httplib::Server& server = *listener.server;
  // Port 0 asks for an ephemeral port, which bind_to_any_port returns. A failed bind in either
  // branch ends with a non-positive port and an error.
  int port = requested_port;
  if (requested_port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, requested_port)) {
    port = -1;
  }
  if (port <= 0) {
    SetError(std::string("cannot bind the ") + name + " listener on " + options.host + ":" +
             std::to_string(requested_port));
    return false;
  }
  listener.port = port;
  listener.finished = false;
  // The thread holds a reference to the listener, one of Impl's two members, and TearDown joins it
  // before the server is reset.
  listener.thread = std::thread([&listener] {
    listener.server->listen_after_bind();
    listener.finished = true;
  });
  return true;
}

bool Simulator::Impl::Start() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    // A second Start while running changes nothing and succeeds.
    if (running) return true;
    error.clear();
  }
  {
    std::lock_guard<std::mutex> lock(stop_mutex);
    // Cleared so that Sleep again waits its full time after an earlier Stop.
    stopping = false;
  }
  // Runs before any listener thread exists; see WarmUpStream.
  WarmUpServerLibrary();
  X509* cert = served.certificate.get();
  EVP_PKEY* key = served.key.get();
  // The callback installs the served certificate and key in the TLS context; when it returns
  // false, is_valid() below reports the failure.
  https.server = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& context) {
    return SSL_CTX_use_certificate(&context, cert) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key) == 1 && SSL_CTX_check_private_key(&context) == 1;
  });
  if (!https.server->is_valid()) {
    SetError("the TLS context could not be set up");
    https.server.reset();
    return false;
  }
  http.server = std::make_unique<httplib::Server>();
  Configure(*https.server, Listener::kHttps);
  Configure(*http.server, Listener::kHttp);

  // HTTP is bound only when HTTPS bound, so the error names the first listener that could not
  // bind.
  bool ok = Listen(https, options.https_port, "HTTPS") && Listen(http, options.http_port, "HTTP");
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // Polls every millisecond until both accept loops run. A loop that has already returned, or the
  // 10 s deadline passing, counts as failure.
  while (ok && !(https.server->is_running() && http.server->is_running())) {
    if (https.finished || http.finished || std::chrono::steady_clock::now() > deadline) {
      SetError("a listener did not start");
      ok = false;
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  if (!ok) {
    // Stops and joins whatever was started, leaving both servers reset and both ports at 0.
    TearDown();
    return false;
  }
  std::lock_guard<std::mutex> lock(state_mutex);
  running = true;
  return true;
}

void Simulator::Impl::Stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex);
  TearDown();
}

void Simulator::Impl::TearDown() {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    // Cleared first, so the port getters report 0 from here on.
    running = false;
  }
  {
    std::lock_guard<std::mutex> lock(stop_mutex);
    stopping = true;
  }
  // Wakes every delayed call waiting in Sleep, so no worker stays busy for the rest of a long
  // delay while the servers stop.
  stop_signal.notify_all();
  for (RunningServer* running_server : {&https, &http}) {
    // If the TLS context failed, there is no server to stop. A server whose bind failed has no
    // thread and is only reset.
    if (!running_server->server) continue;
    if (running_server->thread.joinable()) {
      // stop() acts only on a running server (and may be called only once): wait until a
      // listener still starting up runs, or has given up.
      while (!running_server->finished && !running_server->server->is_running()) {
        std::this_thread::sleep_for(1ms);
      }
      running_server->server->stop();
      running_server->thread.join();
    }
    running_server->server.reset();
    running_server->port = 0;
  }
}

void Simulator::Impl::Configure(httplib::Server& server, Listener listener) {
  // Each listener gets its own pool of 16 workers.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // A client that keeps a connection open would otherwise hold Stop() for the library's
  // default keep-alive wait of five seconds.
  server.set_keep_alive_timeout(1);
  // Small TLS records right after the handshake must not wait for the peer's delayed ACK.
  server.set_tcp_nodelay(true);
  // The library's default sets SO_REUSEPORT, which lets a second simulator bind a port in
  // use and take half its connections. SO_REUSEADDR alone still allows a quick restart on
  // the same port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  httplib::Server::Handler handler = [this, listener](const httplib::Request& req,
                                                      httplib::Response& res) {
    Serve(listener, req, res);
  };
  // Every path for each of these methods reaches Serve, which does all the routing itself.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

std::optional<Endpoint> Simulator::Impl::FindRoute(const std::string& method,
                                                   const std::string& path,
                                                   std::string* tail) const {
  // HEAD is routed like GET. The conditional yields a temporary string, and binding it to the
  // const reference extends its lifetime.
  const std::string& route_method = method == "HEAD" ? std::string("GET") : method;
  std::shared_lock<std::shared_mutex> lock(routes_mutex);
  // An exact route wins over every prefix route.
  auto exact = exact_routes.find({route_method, path});
  if (exact != exact_routes.end()) return exact->second;
  for (const Endpoint& endpoint : prefix_routes) {
    // Prefixes are kept longest first, so the most specific prefix wins. The path must be strictly
    // longer than the prefix, so the tail is never empty. Example: prefix /files/ matches
    // /files/a.txt with tail a.txt, but does not match /files/ itself.
    if (endpoint.method == route_method && path.size() > endpoint.path.size() &&
        path.compare(0, endpoint.path.size(), endpoint.path) == 0) {
      *tail = path.substr(endpoint.path.size());
      return endpoint;
    }
  }
  return std::nullopt;
}

// Any method counts: a path known under another method makes Serve answer 405 instead of 404.
bool Simulator::Impl::PathKnown(const std::string& path) const {
  std::shared_lock<std::shared_mutex> lock(routes_mutex);
  for (const auto& [key, endpoint] : exact_routes) {
    if (key.second == path) return true;
  }
  for (const Endpoint& endpoint : prefix_routes) {
    if (path.size() > endpoint.path.size() &&
        path.compare(0, endpoint.path.size(), endpoint.path) == 0) {
      return true;
    }
  }
  return false;
}

Reply Simulator::Impl::RunHandler(const Endpoint& endpoint, const RecordedRequest& request,
                                  std::string tail) {
  // An exception from a handler becomes a 500 JSON error carrying its message instead of reaching
  // the library.
  try {
    return endpoint.handler(Call{request, std::move(tail), owner});
  } catch (const std::exception& failure) {
    return Reply::Json(ErrorBody(500, std::string("handler failed: ") + failure.what()), 500);
  } catch (...) {
    return Reply::Json(ErrorBody(500, "handler failed"), 500);
  }
}

void Simulator::Impl::Serve(Listener listener, const httplib::Request& req,
                            httplib::Response& res) {
  // Recorded and shown to the observer before any fault applies, so a dropped or delayed call
  // still appears in the log at once.
  const RecordedRequest request = log.Add(Record(listener, req));
  {
    std::lock_guard<std::mutex> lock(observer_mutex);
    if (observer) observer(request);
  }
  // Take counts this call against the fault's remaining times, whichever branch then answers.
  const std::optional<Fault> fault = faults.Take(request.method, request.path);
  // Waits in Sleep, so Stop ends the delay early; the call is then answered as usual.
  if (fault && fault->delay.count() > 0) Sleep(fault->delay);
  if (fault && fault->close_connection) {
    DropConnection(req);
    // When the socket was found and shut down, the client receives none of this; the header asks
    // the library not to keep the connection.
    res.status = 500;
    res.set_header("Connection", "close");
    return;
  }

  std::string tail;
  const std::optional<Endpoint> route = FindRoute(request.method, request.path, &tail);
  const Envelope family = route ? route->envelope : Envelope::kNone;
  Reply reply;
  // The first case that applies answers: generated body, then fixed body, then failure envelope
  // (from the fault or the global switch, and only for routes with a family), then the handler,
  // then 405 or 404.
  if (fault && fault->generated_body_size > 0) {
    reply.generated_size = fault->generated_body_size;
  } else if (fault && fault->body) {
    // A fixed body is always labelled application/json, whatever its bytes.
    reply = Reply::Bytes(*fault->body, "application/json");
  } else if (family != Envelope::kNone &&
             ((fault && fault->envelope_failure) || envelope_failure)) {
    reply = Reply::Json(FailureEnvelope(family));
  } else if (route) {
    reply = RunHandler(*route, request, std::move(tail));
  } else if (PathKnown(request.path)) {
    reply = Reply::Json(ErrorBody(405, "method not allowed"), 405);
  } else {
    reply = Reply::Json(ErrorBody(404, "no such endpoint"), 404);
  }
  // A fault's status overrides whichever reply was chosen. Example: Fault::Status(503) on a routed
  // path keeps the handler's body but sends 503.
  if (fault && fault->status) reply.status = *fault->status;
  WriteReply(reply, res);
}

std::string Simulator::Impl::BaseUrl(const char* scheme, int port) const {
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return std::string(scheme) + "://" + (ipv6 ? "[" + options.host + "]" : options.host) + ":" +
         std::to_string(port);
}

bool Simulator::Impl::Sleep(std::chrono::milliseconds duration) const {
  std::unique_lock<std::mutex> lock(stop_mutex);
  // True when the full duration passed; false when stopping was already set or became set.
  return !stop_signal.wait_for(lock, duration, [this] { return stopping; });
}

// ---------------------------------------------------------------------------------------

Simulator::Simulator(SimulatorOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))),
      world_(World::Generate(impl_->options.seed)) {
  // Every built-in endpoint is registered at construction. Later AddEndpoint calls replace any
  // with the same method and path.
  AddEndpoints(AllEndpoints());
}

// When nothing runs, TearDown finds no servers and only sets the flags.
Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  if (!impl_->Start()) return false;
  // The CA file is written only once the listeners run. If writing it fails, they are stopped and
  // Start fails with that error.
  if (!impl_->options.ca_file.empty() && !WriteCaCertificate(impl_->options.ca_file)) {
    impl_->Stop();
    impl_->SetError("cannot write the CA certificate to " + impl_->options.ca_file);
    return false;
  }
  return true;
}

void Simulator::Stop() { impl_->Stop(); }

bool Simulator::running() const {
  std::lock_guard<std::mutex> lock(impl_->state_mutex);
  return impl_->running;
}

std::string Simulator::error() const {
  std::lock_guard<std::mutex> lock(impl_->state_mutex);
  return impl_->error;
}

int Simulator::https_port() const {
  std::lock_guard<std::mutex> lock(impl_->state_mutex);
  // Reports 0 while not running, and so do URLs built at that time.
  return impl_->running ? impl_->https.port : 0;
}

int Simulator::http_port() const {
  std::lock_guard<std::mutex> lock(impl_->state_mutex);
  return impl_->running ? impl_->http.port : 0;
}

const std::string& Simulator::host() const { return impl_->options.host; }

std::string Simulator::HttpsUrl(const std::string& path_and_query) const {
  return impl_->BaseUrl("https", https_port()) + path_and_query;
}

std::string Simulator::HttpUrl(const std::string& path_and_query) const {
  return impl_->BaseUrl("http", http_port()) + path_and_query;
}

const std::string& Simulator::CaCertificatePem() const { return impl_->ca_pem; }

bool Simulator::WriteCaCertificate(const std::string& path) const {
  return WriteFileAtomically(path, impl_->ca_pem);
}

// Built from the current HTTPS URL, so it carries a real port only while running.
Json::Value Simulator::UrlOverrides() const { return MakeUrlOverrides(HttpsUrl(), host()); }

std::string Simulator::UrlOverridesJson() const { return CompactJson(UrlOverrides()); }

bool Simulator::WriteUrlOverrideFile(const std::string& path) const {
  return WriteFileAtomically(path, UrlOverridesJson() + "\n");
}

void Simulator::AddEndpoint(Endpoint endpoint) {
  // A route without a handler is refused with std::invalid_argument before any lock is taken.
  if (!endpoint.handler) throw std::invalid_argument("endpoint without a handler");
  std::unique_lock<std::shared_mutex> lock(impl_->routes_mutex);
  // A trailing '*' makes a prefix route on the rest of the path. An existing prefix route with the
  // same method and prefix is replaced.
  if (!endpoint.path.empty() && endpoint.path.back() == '*') {
    endpoint.path.pop_back();
    auto& prefixes = impl_->prefix_routes;
    prefixes.erase(std::remove_if(prefixes.begin(), prefixes.end(),
                                  [&](const Endpoint& e) {
                                    return e.method == endpoint.method && e.path == endpoint.path;
                                  }),
                   prefixes.end());
    // Inserted before the first shorter prefix, which keeps the list longest first; among equal
    // lengths the newest goes last. Example: with /a/b/ and /a/ present, adding /a/c/ puts it
    // between them.
    auto position = std::find_if(prefixes.begin(), prefixes.end(), [&](const Endpoint& e) {
      return e.path.size() < endpoint.path.size();
    });
    prefixes.insert(position, std::move(endpoint));
  } else {
    std::pair<std::string, std::string> key(endpoint.method, endpoint.path);
    // An exact route replaces any earlier one with the same method and path.
    impl_->exact_routes[key] = std::move(endpoint);
  }
}

void Simulator::AddEndpoints(std::vector<Endpoint> endpoints) {
  for (auto& endpoint : endpoints) AddEndpoint(std::move(endpoint));
}

std::vector<RecordedRequest> Simulator::Requests() const { return impl_->log.All(); }

std::vector<RecordedRequest> Simulator::RequestsTo(const std::string& path,
                                                   const std::string& method) const {
  return impl_->log.ForPath(path, method);
}

std::size_t Simulator::RequestCount(const std::string& path) const {
  return impl_->log.Count(path);
}

void Simulator::ClearRequests() { impl_->log.Clear(); }

bool Simulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout,
                                const std::string& path) const {
  return impl_->log.WaitForCount(count, timeout, path);
}

void Simulator::SetRequestObserver(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->observer_mutex);
  impl_->observer = std::move(observer);
}

void Simulator::InjectFault(const std::string& path, Fault fault, const std::string& method) {
  impl_->faults.Set(method, path, std::move(fault));
}

void Simulator::ClearFault(const std::string& path, const std::string& method) {
  impl_->faults.Clear(method, path);
}

void Simulator::ClearFaults() { impl_->faults.ClearAll(); }

void Simulator::SetEnvelopeFailure(bool on) { impl_->envelope_failure = on; }

void Simulator::SetServerClockSkew(std::int64_t seconds) { impl_->clock_skew = seconds; }

std::int64_t Simulator::ServerTime() const {
  // Real wall-clock seconds plus the skew from SetServerClockSkew, which may be negative.
  return static_cast<std::int64_t>(std::time(nullptr)) + impl_->clock_skew.load();
}

void Simulator::PutFile(const std::string& name, std::string bytes) {
  std::lock_guard<std::mutex> lock(impl_->files_mutex);
  // Putting a name again replaces its bytes.
  impl_->files[name] = std::move(bytes);
}

void Simulator::RemoveFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(impl_->files_mutex);
  impl_->files.erase(name);
}

std::optional<std::string> Simulator::GetFile(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->files_mutex);
  auto it = impl_->files.find(name);
  if (it == impl_->files.end()) return std::nullopt;
  return it->second;
}

// Lets handlers wait in a way Stop can interrupt; returns false when the wait is cut short.
bool Simulator::SleepUnlessStopping(std::chrono::milliseconds duration) const {
  return impl_->Sleep(duration);
}

}  // namespace vanto::sim
