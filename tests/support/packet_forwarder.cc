#include "tests/support/packet_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

struct PacketForwarder::Link {
  int client = -1;
  int server = -1;
  // The text of the statement last prepared on the connection: what its
  // executions run.
  std::string prepared;
};

namespace {

constexpr std::size_t kHeaderSize = 4;  // 3 bytes of length, 1 of sequence number
constexpr char kComQuery = 0x03;
constexpr char kComStmtPrepare = 0x16;
constexpr char kComStmtExecute = 0x17;
constexpr char kComStmtBulkExecute = static_cast<char>(0xFA);

// Takes the first whole packet off the front of bytes into packet; false
// while bytes hold none yet.
bool takePacket(std::string& bytes, std::string& packet) {
  if (bytes.size() < kHeaderSize) return false;
  const auto byte = [&bytes](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
  };
  const std::size_t size = kHeaderSize + (byte(0) | byte(1) << 8 | byte(2) << 16);
  if (bytes.size() < size) return false;
  packet = bytes.substr(0, size);
  bytes.erase(0, size);
  return true;
}

bool sendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends what fd has to bytes; false at its end or on an error.
bool receive(int fd, std::string& bytes) {
  char buffer[16384];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  bytes.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Whether packet starts a statement: COM_QUERY with sequence number 0.
bool isStatement(const std::string& packet) {
  return packet.size() > kHeaderSize && packet[3] == 0 && packet[kHeaderSize] == kComQuery;
}

// Whether the text of the statement in packet begins with prefix.
bool textBegins(const std::string& packet, const std::string& prefix) {
  return packet.compare(kHeaderSize + 1, prefix.size(), prefix) == 0;
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

void closeLink(int& fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  fd = -1;
}

}  // namespace

PacketForwarder::PacketForwarder(int serverPort) : serverPort_(serverPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(wakeFds_) != 0) {
    throw std::runtime_error("packet forwarder: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

PacketForwarder::~PacketForwarder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int& fd : leftOpen_) closeLink(fd);
    leftOpen_.clear();
    // Unblocks a worker waiting to send.
    for (const auto& link : links_) {
      if (link->client >= 0) ::shutdown(link->client, SHUT_RDWR);
      if (link->server >= 0) ::shutdown(link->server, SHUT_RDWR);
    }
  }
  changed_.notify_all();
  // Every poll also watches the pipe: one byte wakes them all.
  [[maybe_unused]] const ssize_t woken = ::write(wakeFds_[1], "x", 1);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void PacketForwarder::arm(const std::string& prefix, int occurrence, Action action) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefix_ = prefix;
  remaining_ = occurrence;
  action_ = action;
  armed_ = Armed::kWaiting;
  decision_ = Decision::kNone;
}

bool PacketForwarder::waitUntilMet(std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return armed_ == Armed::kMet; });
}

void PacketForwarder::cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  decision_ = Decision::kCut;
  changed_.notify_all();
}

void PacketForwarder::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  decision_ = Decision::kRelease;
  changed_.notify_all();
}

void PacketForwarder::cutAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The workers see the program's side end, as when it is cut.
  for (const auto& link : links_) {
    if (link->client >= 0) ::shutdown(link->client, SHUT_RDWR);
  }
}

void PacketForwarder::closeLeftOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int& fd : leftOpen_) closeLink(fd);
  leftOpen_.clear();
}

void PacketForwarder::rewrite(const std::string& prefix, const std::string& replacement) {
  std::lock_guard<std::mutex> lock(mutex_);
  rewrittenPrefix_ = prefix;
  replacement_ = replacement;
}

std::string PacketForwarder::passedOn(const std::string& packet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rewrittenPrefix_.empty() || !isStatement(packet) || !textBegins(packet, rewrittenPrefix_))
    return packet;
  // The same sequence number, the new length.
  const std::size_t length = 1 + replacement_.size();
  std::string rewritten(kHeaderSize, '\0');
  for (std::size_t i = 0; i < 3; ++i) rewritten[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  rewritten[3] = packet[3];
  return rewritten + kComQuery + replacement_;
}

int PacketForwarder::statementsSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statements_;
}

void PacketForwarder::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    const int client = ::accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(serverPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // No server: the program sees the connection end, as with no forwarder.
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    // Packets go on at once, as the client library and the server send
    // theirs: waiting to fill a segment would stall every round trip.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_shared<Link>();
    link->client = client;
    link->server = server;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(client);
      ::close(server);
      return;
    }
    links_.push_back(link);
    workers_.emplace_back([this, link] { forward(link); });
  }
}

bool PacketForwarder::meets(const std::string& packet, Link& link) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An execution of a prepared statement (rows sent as an array) is met as
  // the statement's text.
  const bool first = packet.size() > kHeaderSize && packet[3] == 0;
  if (first && packet[kHeaderSize] == kComStmtPrepare) {
    link.prepared = packet.substr(kHeaderSize + 1);
    return false;
  }
  const bool execution =
      first && (packet[kHeaderSize] == kComStmtExecute || packet[kHeaderSize] == kComStmtBulkExecute);
  if (!isStatement(packet) && !execution) return false;
  ++statements_;
  if (armed_ != Armed::kWaiting) return false;
  const bool begins =
      execution ? link.prepared.compare(0, prefix_.size(), prefix_) == 0 : textBegins(packet, prefix_);
  if (!begins || --remaining_ > 0) return false;
  armed_ = Armed::kNone;  // taken by this connection; met once its action is taken
  return true;
}

PacketForwarder::Decision PacketForwarder::reachArmed(bool hold) {
  std::unique_lock<std::mutex> lock(mutex_);
  armed_ = Armed::kMet;
  changed_.notify_all();
  if (!hold) return Decision::kCut;
  changed_.wait(lock, [this] { return decision_ != Decision::kNone || stopping_; });
  return stopping_ ? Decision::kCut : decision_;
}

void PacketForwarder::leaveServerSideOpen(Link& link) {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLink(link.client);
  if (link.server >= 0) leftOpen_.push_back(link.server);
  link.server = -1;
}

void PacketForwarder::forward(std::shared_ptr<Link> link) {
  std::string fromClient, fromServer, packet;
  // The armed statement was passed on: its answer is met when it comes.
  bool awaitingAnswer = false;
  Action answerAction = Action::kCutAfterAnswer;
  bool open = true;
  // A cut is taken once the program's side is closed: it sees the end at
  // once. The server's side stays open, as a broken network leaves it.
  const auto cutNow = [&] {
    leaveServerSideOpen(*link);
    reachArmed(false);
    open = false;
  };
  while (open) {
    pollfd fds[3] = {{link->client, POLLIN, 0}, {link->server, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN) != 0) break;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!receive(link->client, fromClient)) {
        leaveServerSideOpen(*link);
        break;
      }
      while (open && takePacket(fromClient, packet)) {
        Action action = Action::kCutBefore;
        if (meets(packet, *link)) {
          std::lock_guard<std::mutex> lock(mutex_);
          action = action_;
        } else {
          if (!sendAll(link->server, passedOn(packet))) open = false;
          continue;
        }
        if (action == Action::kCutBefore) {
          cutNow();
        } else if (action == Action::kHoldBefore) {
          if (reachArmed(true) == Decision::kCut) {
            cutNow();
          } else if (!sendAll(link->server, packet)) {
            open = false;
          }
        } else {
          awaitingAnswer = true;
          answerAction = action;
          if (!sendAll(link->server, packet)) open = false;
        }
      }
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!receive(link->server, fromServer)) break;
      while (open && takePacket(fromServer, packet)) {
        if (awaitingAnswer) {
          awaitingAnswer = false;
          if (answerAction == Action::kCutAfterAnswer || reachArmed(true) == Decision::kCut) {
            cutNow();
            break;
          }
        }
        if (!sendAll(link->client, packet)) open = false;
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closeLink(link->client);
  closeLink(link->server);
}
