// Settings of the service, from flags and an optional config file of
// "name = value" lines using the flag names; flags win over the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvellan {

struct Settings {
  std::string listen = "127.0.0.1";
  int port = 8080;
  std::string base_path = "/BlackShopService";
  std::string database;
  std::string access_code_file;
  std::int64_t page_size = 20;
  std::int64_t min_interval = 30;  // seconds; 0 turns it off
  std::int64_t daily_limit = 10;   // per address and rolling day; 0 turns it off
  std::string tls_cert, tls_key;
  std::vector<std::string> trusted_proxies;
  std::int64_t max_body = 16 * 1024;
  std::int64_t list_timeout_ms = 2000;
  std::int64_t busy_timeout_ms = 5000;
  std::int64_t threads = 128;
  std::int64_t read_connections = 8;
  std::int64_t max_batch = 256;
};

// The command line after the program name (and after "moderate", whose own
// words are returned in `rest`). Throws std::invalid_argument with a message
// meant for the operator.
struct ParsedArgs {
  Settings settings;
  bool help = false;
  std::vector<std::string> rest;
};
ParsedArgs parse_args(const std::vector<std::string>& args, bool allow_rest);

std::string usage();

// From the file named in the settings, else from PARVELLAN_ACCESS_CODE.
// Throws std::invalid_argument when neither gives a non-empty code.
std::string load_access_code(const Settings& s);

}  // namespace parvellan
