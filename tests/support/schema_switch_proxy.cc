/*
 * Runs a loopback TCP proxy on a thread of its own that forwards bytes between one client at a
 * time and the test server, and rewrites a client query that begins with the schema switch into a
 * one-row SELECT. The constructor binds a free port, opens the stop pipe and starts serve. serve
 * accepts each connection and hands it to forward, which polls the client, the server and the stop
 * pipe together. Client bytes are held until a whole packet is there, then go through passedOn.
 * The destructor writes to the stop pipe, which ends either poll loop, and only then joins the
 * thread.
 */
#include "tests/support/schema_switch_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The first payload byte of a client packet that carries a text query.
constexpr char kComQuery = 0x03;
constexpr char kSwitch[] = "ALTER SESSION SET CURRENT_SCHEMA=";
// What the switch becomes: one row, as a server that knew the statement
// and answered it with a row would give.
constexpr char kAnsweredWithARow[] = "SELECT 'switched'";
// Three length bytes, least significant first, then the packet's sequence number.
constexpr std::size_t kHeaderSize = 4;

// Sends to a socket whose other end may have gone: that ends the
// forwarding, not the test (no SIGPIPE).
bool sendAll(int fd, const char* data, std::size_t size) {
  // send may take only part of the data, so the loop goes on from where it stopped. A count of
  // zero or less gives false, and the caller then ends the forwarding.
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Port 0 lets the kernel pick a free port, which the constructor reads back with getsockname.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One client packet as the server is to get it: the switch replaced, with
// the packet's sequence number kept.
std::string passedOn(const std::string& packet) {
  // The payload is compared byte for byte from offset 1, so only a query whose text starts exactly
  // with the switch (same case, no leading blank) is replaced. Any other packet, an empty payload
  // included, goes on unchanged.
  const std::string payload = packet.substr(kHeaderSize);
  if (payload.empty() || payload[0] != kComQuery || payload.compare(1, std::strlen(kSwitch), kSwitch) != 0) {
    return packet;
  }
  const std::string query = std::string(1, kComQuery) + kAnsweredWithARow;
  // The new header gives the length of the new payload, low byte first: the command byte plus 17
  // characters make 18, so the header is 18, 0, 0. Keeping byte 3 keeps the client's and the
  // server's sequence counting in step.
  std::string replaced(kHeaderSize, '\0');
  replaced[0] = static_cast<char>(query.size() & 0xFF);
  replaced[1] = static_cast<char>((query.size() >> 8) & 0xFF);
  replaced[2] = static_cast<char>((query.size() >> 16) & 0xFF);
  replaced[3] = packet[3];
  return replaced + query;
}

}  // namespace

SchemaSwitchProxy::SchemaSwitchProxy(int serverPort) : serverPort_(serverPort) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe(stopPipe_) != 0) {
    throw std::runtime_error("the proxy cannot listen");
  }
  // getsockname has filled address with the port the kernel chose.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The byte is never read, so the pipe stays readable and whichever poll the thread is in, in serve
// or in forward, sees it. If the write fails, the thread is not told to stop and join would wait
// for ever, so the process aborts.
SchemaSwitchProxy::~SchemaSwitchProxy() {
  const char stop = 's';
  if (write(stopPipe_[1], &stop, 1) != 1) std::abort();
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

// The TCP port leads to this proxy. The socket path is passed on from ZARNIK_TEST_SOCKET, or is
// empty when that is unset.
std::vector<std::pair<std::string, std::string>> SchemaSwitchProxy::environment() const {
  const char* socket = std::getenv("ZARNIK_TEST_SOCKET");
  return {{"MYSQL_UNIX_PORT", socket != nullptr ? socket : ""}, {"MYSQL_TCP_PORT", std::to_string(port_)}};
}

// The programs connect one after the other: one connection at a time.
void SchemaSwitchProxy::serve() {
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A failed poll or a byte on the stop pipe ends the thread.
    if (poll(waiting, 2, -1) < 0 || (waiting[1].revents & POLLIN) != 0) return;
    const int client = accept(listener_, nullptr, nullptr);
    // A failed accept is left and the loop waits again.
    if (client < 0) continue;
    forward(client);
    close(client);
  }
}

void SchemaSwitchProxy::forward(int client) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(serverPort_);
  // When the server cannot be reached, serve closes the client without a byte sent.
  if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) close(server);
    return;
  }
  std::string fromClient;  // the client's bytes not yet a whole packet
  char buffer[16384];
  for (bool open = true; open;) {
    pollfd waiting[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // The stop pipe ends the connection at once, even in the middle of a packet.
    if (poll(waiting, 3, -1) < 0 || (waiting[2].revents & POLLIN) != 0) break;
    // Server bytes go on as they come, not packet by packet. Hang-up and error are read as well,
    // so a server that has gone gives a read of zero or less, and that ends the loop.
    if ((waiting[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read(server, buffer, sizeof buffer);
      open = got > 0 && sendAll(client, buffer, static_cast<std::size_t>(got));
    }
    if (open && (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      open = got > 0;
      if (open) fromClient.append(buffer, static_cast<std::size_t>(got));
      // One read may bring several packets, or only part of one. Each whole packet is taken off
      // the front, and a partial one stays in fromClient: 10 bytes whose header gives length 20
      // wait for 14 more.
      while (open && fromClient.size() >= kHeaderSize) {
        const std::size_t length = static_cast<unsigned char>(fromClient[0]) |
                                   static_cast<unsigned char>(fromClient[1]) << 8 |
                                   static_cast<unsigned char>(fromClient[2]) << 16;
        if (fromClient.size() < kHeaderSize + length) break;
        const std::string packet = passedOn(fromClient.substr(0, kHeaderSize + length));
        fromClient.erase(0, kHeaderSize + length);
        open = sendAll(server, packet.data(), packet.size());
      }
    }
  }
  // Closing the server side ends the server's session; serve closes the client.
  close(server);
}
