// Fills a new SQLite store with N generated entries in one transaction,
// straight through SQL, indexes included.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "store.h"
#include "text.h"

using namespace parvellan;

namespace {

const char* const kHan[] = {"黑", "店", "老", "闆", "台", "北", "價", "格", "態", "度", "很", "差", "貴", "小",
                            "心", "餐", "廳", "麵", "飯", "茶", "服", "務", "不", "好", "騙", "人", "錢", "退",
                            "新", "竹", "高", "雄", "市", "場", "超", "商", "行", "號", "店", "家", "的", "了"};
const char* const kWords[] = {"shop", "noodle", "rude", "price", "owner", "store", "market", "cheap",
                              "late", "refund", "never", "again", "bad", "service", "tea", "rice"};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PATH COUNT\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const long count = std::stol(argv[2]);
  open_sqlite(path, {}).reset();  // creates the schema

  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db);
  check(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000; BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt *ins, *tri, *grm;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status,"
                           " duplicate_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8)",
                           -1, &ins, nullptr),
        db);
  check(sqlite3_prepare_v2(db, "INSERT INTO entry_trigrams(rowid, haystack) VALUES(?1, ?2)", -1, &tri, nullptr), db);
  check(sqlite3_prepare_v2(db, "INSERT INTO entry_grams(rowid, grams) VALUES(?1, ?2)", -1, &grm, nullptr), db);

  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int nhan = sizeof kHan / sizeof kHan[0], nwords = sizeof kWords / sizeof kWords[0];
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t t0 = 1'600'000'000'000;
  for (long i = 0; i < count; ++i) {
    std::string name, event;
    const bool han = pick(2) == 0;
    for (int k = 0, n = 2 + pick(6); k < n; ++k) name += han ? kHan[pick(nhan)] : std::string(1, static_cast<char>('A' + pick(26)));
    if (han) {
      for (int k = 0, n = 20 + pick(30); k < n; ++k) event += kHan[pick(nhan)];
    } else {
      while (event.size() < 20 + static_cast<std::size_t>(pick(40))) event += std::string(kWords[pick(nwords)]) + " ";
      event += kWords[pick(nwords)];
    }
    const std::string ident = "ID-" + std::to_string(100000 + i);
    const std::string address = "10." + std::to_string(pick(256)) + "." + std::to_string(pick(256)) + ".1";
    NewEntry n = prepare_entry(name, ident, std::to_string(1990 + pick(32)), event, address, t0 + i * 1000);
    sqlite3_bind_text(ins, 1, n.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, n.ident.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, n.year.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, n.event.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 5, n.now_ms);
    sqlite3_bind_text(ins, 6, n.address.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 7, pick(100) == 0 ? 1 : 0);  // about 1 % hidden
    sqlite3_bind_text(ins, 8, n.duplicate_key.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    sqlite3_bind_int64(tri, 1, id);
    sqlite3_bind_text(tri, 2, n.search_text.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(tri), db);
    sqlite3_reset(tri);
    sqlite3_bind_int64(grm, 1, id);
    sqlite3_bind_text(grm, 2, n.grams.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(grm), db);
    sqlite3_reset(grm);
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(tri);
  sqlite3_finalize(grm);
  check(sqlite3_exec(db, "COMMIT; INSERT INTO entry_trigrams(entry_trigrams) VALUES('optimize');"
                         " INSERT INTO entry_grams(entry_grams) VALUES('optimize')",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_close(db);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("generated %ld entries in %.1f s\n", count, secs);
  return 0;
}
