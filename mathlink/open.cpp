// Opening a link: the link options, then a TCP connection or a listening socket.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "link_internal.h"

namespace {

// Fields start as the defaults and parse_options overwrites them from the words given. The two
// flags record that an option was present, whatever its value: a missing -linkname ends as
// MLENONAME, while one with unusable text gets as far as split_name and ends as MLEBADNAME.
struct LinkOptions {
  std::string mode = "connect";
  std::string name;
  std::string protocol = "TCPIP";
  std::string host;
  bool has_name = false;
  bool has_host = false;
};

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The word after a recognised option is its value even if it looks like an option itself:
// "-linkname -linkmode" names the link "-linkmode". A repeated option keeps its last value, and
// unrecognised words are passed over, so a program can hand in its whole argument list.
int parse_options(const std::vector<std::string> &words, LinkOptions &options) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string option = lower(words[i]);
    std::string *value = nullptr;
    if (option == "-linkmode") {
      value = &options.mode;
    } else if (option == "-linkname") {
      value = &options.name;
      options.has_name = true;
    } else if (option == "-linkprotocol") {
      value = &options.protocol;
    } else if (option == "-linkhost") {
      value = &options.host;
      options.has_host = true;
    } else {
      continue;
    }
    if (i + 1 == words.size()) return MLENOVALUE;
    *value = words[++i];
  }
  const std::string mode = lower(options.mode);
  if (mode != "connect" && mode != "listen") return MLEBADMODE;
  // Stored in lower case because open_socket compares it with "listen" exactly; the protocol is
  // only checked.
  options.mode = mode;
  if (lower(options.protocol) != "tcpip") return MLEBADPROTOCOL;
  if (!options.has_name) return MLENONAME;
  return MLEOK;
}

// PORT or PORT@HOST, the port from 1 to 65535.
int split_name(const LinkOptions &options, std::string &port, std::string &host) {
  const size_t at = options.name.find('@');
  port = options.name.substr(0, at);
  // Five characters at most keep the sum below at 99999 or less, which fits a 32-bit long.
  if (port.empty() || port.size() > 5) return MLEBADNAME;
  long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return MLEBADNAME;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return MLEBADNAME;
  // Drops leading zeros: "00080" becomes "80".
  port = std::to_string(number);
  if (at != std::string::npos) {
    host = options.name.substr(at + 1);
    if (host.empty()) return MLEBADNAME;
  } else {
    // A host inside the name wins over -linkhost. With neither, listen mode binds the loopback
    // address, so peers on other machines cannot reach it.
    host = options.has_host ? options.host : "127.0.0.1";
  }
  // An IPv6 address may come in brackets, as in URLs.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return MLEOK;
}

int open_socket(const LinkOptions &options, int &fd, int &listen_fd) {
  std::string port, host;
  if (int code = split_name(options, port, host); code != MLEOK) return code;
  const bool listen_mode = options.mode == "listen";

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (listen_mode ? AI_PASSIVE : 0);
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
    return MLEBADHOST;

  // The code returned is that of the last address for which a socket could be made; MLESOCKET
  // stays only if there was none. A refused connection followed by an address without a socket
  // still gives MLECONNECT.
  int code = MLESOCKET;
  for (addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
    const int sock =
        mllink::open_stream_socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (sock < 0) continue;
    if (listen_mode) {
      int on = 1;
      // Has to precede bind: it lets a restarted listener take the port while old connections on
      // it linger in TIME_WAIT.
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (bind(sock, entry->ai_addr, entry->ai_addrlen) == 0 && listen(sock, 1) == 0) {
        // Leaving the loop here skips the close below, so the descriptor now belongs to the
        // caller.
        listen_fd = sock;
        code = MLEOK;
        break;
      }
      code = MLEBIND;
    } else {
      int result;
      do {
        result = connect(sock, entry->ai_addr, entry->ai_addrlen);
      } while (result != 0 && errno == EINTR);
      if (result == 0) {
        mllink::set_stream_options(sock);
        fd = sock;
        code = MLEOK;
        break;
      }
      code = MLECONNECT;
    }
    close(sock);
  }
  freeaddrinfo(found);
  return code;
}

// Each step runs only while the code is still MLEOK, and *error is written on success too. A link
// returned from here has exactly one of its two descriptors open; accepting the peer and the
// handshake are left to MLConnect.
MLINK open_words(MLENV env, const std::vector<std::string> &words, int *error) {
  int code = env == nullptr ? MLEINIT : MLEOK;
  LinkOptions options;
  if (code == MLEOK) code = parse_options(words, options);
  int fd = -1, listen_fd = -1;
  if (code == MLEOK) code = open_socket(options, fd, listen_fd);
  MLINK link = nullptr;
  if (code == MLEOK) {
    link = new (std::nothrow) MLinkRecord;
    if (link == nullptr) {
      // No record exists to own the descriptor, so it is closed here.
      close(fd >= 0 ? fd : listen_fd);
      code = MLEMEM;
    } else {
      link->fd = fd;
      link->listen_fd = listen_fd;
    }
  }
  if (error != nullptr) *error = code;
  return link;
}

// `past_end` is exclusive and null entries are skipped. A null start gives no words, which
// parse_options reports as MLENONAME.
std::vector<std::string> collect(char **first, char **past_end) {
  std::vector<std::string> words;
  for (char **word = first; word != nullptr && word < past_end; ++word) {
    if (*word != nullptr) words.emplace_back(*word);
  }
  return words;
}

}  // namespace

extern "C" {

MLINK MLOpenArgcArgv(MLENV env, int argc, char **argv, int *error) {
  // A C caller cannot handle an exception, so running out of memory becomes a code and a null
  // link.
  try {
    return open_words(
        env, argv == nullptr || argc <= 0 ? std::vector<std::string>{} : collect(argv, argv + argc),
        error);
  } catch (const std::bad_alloc &) {
    if (error != nullptr) *error = MLEMEM;
    return nullptr;
  }
}

MLINK MLOpenArgv(MLENV env, char **argv, char **argv_end, int *error) {
  try {
    return open_words(env, collect(argv, argv_end), error);
  } catch (const std::bad_alloc &) {
    if (error != nullptr) *error = MLEMEM;
    return nullptr;
  }
}

MLINK MLOpenString(MLENV env, const char *command_line, int *error) {
  try {
    std::vector<std::string> words;
    std::string word;
    for (const char *c = command_line == nullptr ? "" : command_line;; ++c) {
      // The terminating zero counts as a separator, so the last word is stored before the loop
      // ends. Quotes have no special meaning: a value cannot contain a space.
      if (*c == '\0' || std::isspace(static_cast<unsigned char>(*c))) {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
    return open_words(env, words, error);
  } catch (const std::bad_alloc &) {
    if (error != nullptr) *error = MLEMEM;
    return nullptr;
  }
}

}  // extern "C"
