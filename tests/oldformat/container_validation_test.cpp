// The whole-container check against the container's rules, checked on the bytes by the test
// tree's own judge: every file is either refused with its rule and place, or reads exactly the
// records the judge reads from it. Files come from the test tree's raw writer (with tables the
// catalogue lacks and free blocks) and from the engine (indexes, key lists, freed blocks); the
// generator changes single bytes of every structure (header ids and links, block links and
// counts, directory names and positions, index links, key bytes), points links at every
// structure, and damages random bytes; each run tries a sample of these, drawn by its seed.
#include "oldformat/container_check.h"
#include "oldformat/file_error_text.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "platform/win/exception.h"
#include "tests/oldformat/test_util.h"
#include "tests/support/oldformat_builder.h"
#include "tests/support/oldformat_raw_writer.h"
#include "tests/support/oldformat_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using namespace oftest;
using testsupport::ContainerVerdict;
using testsupport::JudgeContainer;
using testsupport::OldFormatBuilder;

namespace {

// A word of the engine's English left in what the user reads of a refusal ("" when none): the
// path, the names in quotes and the unit GiB aside.
std::string Untranslated(const CFileException& e) {
    std::string shown = oldformat::ShownFileError(e).substr(e.m_strFileName.size());
    std::string rest;
    bool quoted = false;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (quoted && c == '\\') ++i;  // an escaped quote or backslash inside a name
        else if (c == '"') quoted = !quoted;
        else if (!quoted) rest += c;
    }
    for (size_t at; (at = rest.find("GiB")) != std::string::npos;) rest.erase(at, 3);
    for (size_t i = 0; i < rest.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(rest[i]))) return oldformat::ShownFileError(e);
    return "";
}

// Writes the bytes over the file when it has their size (truncating a file costs a thousand
// times more than writing it), else anew.
void Overwrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    if (out && out.seekg(0, std::ios::end).tellg() == static_cast<std::streamoff>(bytes.size())) {
        out.seekp(0);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return;
    }
    out.close();
    WriteBytes(path, bytes);
}

uint32_t GetBE32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 > b.size() ? 0
                             : (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

uint32_t Seed() {
    const char* env = std::getenv("ZMT_TEST_SEED");
    const uint32_t seed = env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20240917u;
    std::printf("seed %u (set ZMT_TEST_SEED to repeat another)\n", seed);
    return seed;
}

// How many of the candidate changes of a kind a run tries, drawn by the seed; ZMT_TEST_MUTATIONS
// sets it ("all": every one).
size_t SampleSize(size_t fallback) {
    const char* env = std::getenv("ZMT_TEST_MUTATIONS");
    if (!env) return fallback;
    if (std::string(env) == "all") return SIZE_MAX;
    return static_cast<size_t>(std::strtoul(env, nullptr, 10));
}

// A company file as the raw writer lays it out: stocks over three blocks, accounts over two,
// invoice items and packaging rows (one record size), two tables of the previous program
// generation, and free blocks of the stocks.
std::vector<uint8_t> RawFile() {
    OldFormatBuilder b;
    for (int i = 0; i < 12; ++i) b.Add(7000, {{"stockCode", "S" + std::to_string(10 + i)}, {"name", "Склад"}});
    for (int i = 0; i < 60; ++i) b.Add(1000, {{"bill", std::to_string(100 + i)}, {"name", "Сметка"}});
    for (int i = 0; i < 20; ++i)
        b.Add(7705, {{"date", "2024-03-01"}, {"invoiceNumber", std::to_string(i / 4)}, {"articleCode", "A" + std::to_string(i % 4)},
                     {"stockCode", "1"}, {"rowNumber", i % 4 + 1}, {"quantity", 2.5}});
    for (int i = 0; i < 10; ++i)
        b.Add(15100, {{"date", "2024-03-01"}, {"invoiceNumber", std::to_string(i)}, {"articleCode", "P"}, {"stockCode", "1"},
                      {"rowNumber", 1}, {"quantity", 1.0}});
    b.Add(2250, {{"key", 1}, {"beginYearPeriod", "2024-01-01"}});
    testsupport::RawContainer c = testsupport::WriteRawContainer(
        b, {{"Purchase Items Date Index", 7408, 8, 50, 60}, {"userCmdFile", 2454, 12, 10, 5}});
    c.AppendFreeBlocks(7000, 2);
    return c.bytes;
}

// The same kind of file as the engine writes it: purchases with their vendor index and key
// lists, stocks of which some were deleted again (their blocks freed), periods in small blocks.
std::vector<uint8_t> EngineFile(const std::string& path) {
    {
        CFile file(path.c_str(), kCreate);
        {
            CRecordTable purchases(file, 7400);
            for (int i = 0; i < 75; ++i) {
                CRecord r(purchases.GetRecordLayout());
                r.SetInt("date", 3000000000u + static_cast<uint32_t>(i) * 86400u);
                r.SetText("purchaseNumber", "N" + std::to_string(i));
                r.SetText("vendorCode", "V" + std::to_string(i % 3));
                purchases.Write(r.Data());
            }
            purchases.Close();
        }
        {
            CRecordTable stocks(file, 7000);
            CRecord r(stocks.GetRecordLayout());
            for (int i = 0; i < 16; ++i) {
                r.SetText("stockCode", "S" + std::to_string(10 + i));
                stocks.Write(r.Data());
            }
            for (int i = 0; i < 11; ++i) {
                r.SetText("stockCode", "S" + std::to_string(10 + i));
                stocks.Delete(r.Data());
            }
            stocks.Close();
        }
        {
            CRecordTable periods(file, 2250);
            CRecord r(periods.GetRecordLayout());
            for (int i = 0; i < 7; ++i) {
                r.SetInt("key", i);
                periods.Write(r.Data());
            }
            periods.Close();
        }
        file.Close();
    }
    return ReadBytes(path);
}

// A company file with indexes as the engine writes it: twelve tables, so the directory spans
// two blocks; invoices written in descending key order (full blocks) under Cyrillic numbers and
// customer codes, some rewritten under another customer and all of one customer deleted (an
// emptied key list); analytic rows and journal rows with negative row numbers and their bill
// indexes; a full block of users with negative codes; customers, stocks, accounts, periods.
// counts: the records of each table as written.
std::vector<uint8_t> IndexedFile(const std::string& path, std::map<int16_t, size_t>& counts) {
    const std::string cyr = "\xD4-";  // "Ф-"
    {
        CFile file(path.c_str(), kCreate);
        auto write = [&](int16_t id, int n, const std::function<void(CRecord&, int)>& fill) {
            CRecordTable t(file, id);
            CRecord r(t.GetRecordLayout());
            for (int i = n - 1; i >= 0; --i) {
                r.Clear();
                fill(r, i);
                t.Write(r.Data());
            }
            t.Close();
            counts[id] = static_cast<size_t>(n);
        };
        auto invoice = [&](CRecord& r, int i, int customer) {
            r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 3) * 86400u);
            r.SetText("invoiceNumber", cyr + std::to_string(1000 + i));
            r.SetText("customerCode", "\xCA" + std::to_string(customer));  // "К"
        };
        write(7700, 140, [&](CRecord& r, int i) { invoice(r, i, i % 7); });
        {
            CRecordTable t(file, 7700);
            CRecord r(t.GetRecordLayout());
            for (int i = 0; i < 140; ++i) {
                r.Clear();
                if (i % 7 == 3) {
                    invoice(r, i, 3);
                    t.Delete(r.Data());
                } else if (i % 10 == 1) {
                    invoice(r, i, 9);
                    t.Write(r.Data());
                }
            }
            t.Close();
            counts[7700] -= 20;
        }
        write(7705, 300, [&](CRecord& r, int i) {
            r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 30) * 86400u);
            r.SetText("invoiceNumber", cyr + std::to_string(1000 + i / 3));
            r.SetText("articleCode", "\xC0" + std::to_string(i % 3));
            r.SetInt("rowNumber", i % 3 + 1);
            r.SetDouble("quantity", -1.5 * i);
        });
        write(1210, 120, [&](CRecord& r, int i) {
            r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 40) * 86400u);
            r.SetInt("number", i / 8);
            r.SetText("bill", std::to_string(500 + i % 4));
            r.SetInt("rowNumber", i % 8 - 4);
            r.SetInt("fieldNumber", -(i % 2));
            r.SetInt("longFieldContent", -i);
        });
        write(1205, 60, [&](CRecord& r, int i) {
            r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 20) * 86400u);
            r.SetInt("number", i / 4);
            r.SetText("bill", "\xD1" + std::to_string(i % 5));  // "С"
            r.SetInt("rowNumber", i % 4 - 2);
            r.SetDouble("sum", i * 0.01);
        });
        write(2452, 10, [](CRecord& r, int i) {
            r.SetInt("userCode", i - 5);
            r.SetText("userName", "\xC8\xE2\xE0\xED" + std::to_string(i));  // "Иван"
        });
        write(7300, 15, [](CRecord& r, int i) {
            r.SetText("customerCode", "\xCA" + std::to_string(i));
            r.SetText("name", "\xCA\xEB\xE8\xE5\xED\xF2");  // "Клиент"
        });
        write(7000, 3, [](CRecord& r, int i) { r.SetText("stockCode", "S" + std::to_string(i)); });
        write(1000, 12, [](CRecord& r, int i) { r.SetText("bill", std::to_string(100 + i)); });
        write(2250, 4, [](CRecord& r, int i) { r.SetInt("key", i - 2); });
        file.Close();
    }
    return ReadBytes(path);
}

class ContainerValidationTest : public ::testing::Test {
protected:
    // What our reader does with the bytes, against the judge: "" when they agree.
    std::string Disagreement(const std::vector<uint8_t>& bytes, const ContainerVerdict& verdict) {
        const std::string path = m_dir.File("mutated.zmd");
        Overwrite(path, bytes);
        try {
            CFile file(path.c_str(), CFile::modeRead);
            std::string refusal;
            try {
                ValidateContainer(file);
            } catch (const CFileException& e) {
                refusal = e.what();
                if (e.m_cause != CFileException::invalidFile || refusal.find("damaged file: table ") == std::string::npos)
                    return "refused without naming a rule: " + refusal;
                if (const std::string shown = Untranslated(e); !shown.empty())
                    return "the user reads the rule untranslated: " + shown;
            }
            if (!verdict.sound) return refusal.empty() ? "read, though the file has " + verdict.broken : "";
            if (!refusal.empty()) return "refused a sound file: " + refusal;
            if (const std::string lost = Lost(bytes, verdict); !lost.empty()) return "read as sound with records missing: " + lost;
            std::set<int16_t> tables = m_tables;
            for (const auto& t : verdict.tables) tables.insert(t.first);
            for (int16_t id : tables) {
                CRecordTable table(file, id, TableAccess::kReadOnly);
                std::vector<std::vector<uint8_t>> records;
                std::vector<uint8_t> r(table.RecordSize());
                while (table.ReadNext(r.data())) records.push_back(r);
                auto expected = verdict.tables.find(id);
                if (records != (expected == verdict.tables.end() ? decltype(records)() : expected->second))
                    return "table " + std::to_string(id) + " reads other records than the file holds";
            }
        } catch (const std::exception& e) {
            return std::string("reading failed: ") + e.what();
        } catch (const CException& e) {
            return std::string("reading failed: ") + e.what();
        }
        return "";
    }

    // The base file as written: its tables' record counts, and its blocks with their counts.
    void SetBase(const std::vector<uint8_t>& base) {
        m_base = JudgeContainer(base);
        ASSERT_TRUE(m_base.sound) << m_base.broken;
        m_baseBytes = base;
        for (const auto& t : m_base.tables) m_tables.insert(t.first);
    }

    // Tables that read fewer records than the base file holds ("" when none), but for the
    // losses no structure shows: a block count lowered in a table whose index the file lacks
    // (freed record slots are not cleared, so what lies past a count proves nothing), and a
    // table whose directory name or header id is damaged into one the catalogue lacks (where
    // the check lets it pass, it reads as a table of the previous program generation).
    std::string Lost(const std::vector<uint8_t>& bytes, const ContainerVerdict& verdict) const {
        std::string lost;
        for (const auto& [id, records] : m_base.tables) {
            auto now = verdict.tables.find(id);
            const size_t read = now == verdict.tables.end() ? 0 : now->second.size();
            if (read >= records.size()) continue;
            bool foreign = false;
            for (uint32_t e : m_base.map.entries) {
                const uint32_t header = GetBE32(m_baseBytes, e + 32);
                if (header + 2 > bytes.size() || (m_baseBytes[header] << 8 | m_baseBytes[header + 1]) != id) continue;
                if (!std::equal(bytes.begin() + e, bytes.begin() + e + 32, m_baseBytes.begin() + e)) foreign = true;
                const auto nowId = static_cast<int16_t>(bytes[header] << 8 | bytes[header + 1]);
                try {
                    LoadFileDescriptor(nowId);
                } catch (const CMemoryException&) {
                    foreign = true;
                }
            }
            if (foreign) continue;
            size_t lowered = 0;
            bool indexed = false;
            const FileDescriptor d = LoadFileDescriptor(id);
            if (d.indxId != 0)
                for (const IndexEntry& e : *LoadIndexList(d.indxId)) indexed = indexed || m_base.tables.count(e.indexTable);
            for (size_t b = 0; b < m_base.map.blocks.size() && !indexed; ++b) {
                if (m_base.map.blockTables[b] != id) continue;
                const uint32_t at = m_base.map.blocks[b] + 4;
                const uint32_t before = GetBE32(m_baseBytes, at), after = GetBE32(bytes, at);
                if (after >= 1 && after < before) lowered += before - after;
            }
            if (records.size() - read <= lowered) continue;
            lost += "table " + std::to_string(id) + " reads " + std::to_string(read) + " of " + std::to_string(records.size()) + "; ";
        }
        return lost;
    }

    // Runs the mutations; reports the first few disagreements and how many there were.
    template <typename Each>
    void Mutate(const std::vector<uint8_t>& base, const char* kind, Each each) {
        long runs = 0, refused = 0, failed = 0;
        each([&](std::vector<uint8_t> bytes, const std::string& what) {
            ++runs;
            if (bytes == base) return;
            const ContainerVerdict verdict = JudgeContainer(bytes);
            refused += !verdict.sound;
            const std::string d = Disagreement(bytes, verdict);
            if (d.empty()) return;
            if (++failed <= 10) ADD_FAILURE() << kind << ": " << what << ": " << d;
        });
        EXPECT_EQ(failed, 0) << kind;
        std::printf("%s: %ld files, %ld of them broken\n", kind, runs, refused);
        EXPECT_GT(refused, 0) << kind;
    }

    // Single-byte changes (each bit, 0, 255, one more value) of every structure byte, and every
    // link pointed at every structure: a sample of each, drawn by the seed.
    void MutateStructure(const std::vector<uint8_t>& base, std::mt19937& rng) {
        SetBase(base);
        const ContainerVerdict& v = m_base;
        std::vector<std::pair<uint32_t, const char*>> bytes;  // position, what lies there
        auto span = [&](uint32_t at, uint32_t n, const char* what) {
            for (uint32_t i = 0; i < n && at + i < base.size(); ++i) bytes.emplace_back(at + i, what);
        };
        std::vector<std::pair<uint32_t, const char*>> links;
        for (uint32_t h : v.map.headers) {
            span(h, 2, "header id");
            span(h + 2, 8, "header link");
            links.emplace_back(h + 2, "first block");
            links.emplace_back(h + 6, "free list head");
        }
        for (uint32_t b : v.map.blocks) {
            span(b, 8, "block link or count");
            links.emplace_back(b, "next block");
        }
        for (uint32_t f : v.map.freeBlocks) {
            span(f, 4, "free link");
            links.emplace_back(f, "next free block");
        }
        for (uint32_t e : v.map.entries) {
            span(e, 12, "directory name");
            span(e + 32, 4, "directory position");
            links.emplace_back(e + 32, "directory position");
        }
        for (uint32_t l : v.map.indexLinks) {
            span(l, 4, "index link");
            links.emplace_back(l, "index link");
        }
        // Key bytes of every seventh record and of the first and last of each table.
        for (size_t i = 0; i < v.map.records.size(); ++i) {
            const auto& rec = v.map.records[i];
            const bool edge = i == 0 || i + 1 == v.map.records.size() || v.map.records[i - 1].table != rec.table ||
                              v.map.records[i + 1].table != rec.table;
            if (!edge && i % 7 != 0) continue;
            const FileDescriptor d = LoadFileDescriptor(rec.table);
            std::unique_ptr<RecordLayout> layout = LoadRecordLayout(d.recId);
            std::unique_ptr<KeyLayout> key = LoadKeyLayout(d.keyId, *layout);
            for (const KeyPart& part : key->parts) {
                const FieldDescriptor& f = layout->Field(part.field);
                if (f.type == kFieldPString) {
                    const uint32_t at = rec.at + static_cast<uint32_t>(f.offset);
                    span(at, 3, "key text");
                    span(at + base[at], 2, "key text end");
                } else {
                    span(rec.at + static_cast<uint32_t>(f.offset), static_cast<uint32_t>(f.size), "key number");
                }
            }
        }
        // Every candidate change, then a sample drawn by the seed.
        struct Change {
            uint32_t at;
            uint32_t value;
            const char* what;
            bool link;  // value is a 32-bit position
        };
        std::vector<Change> single, retargeted;
        for (const auto& [at, what] : bytes) {
            std::set<uint8_t> values{0x00, 0xFF, static_cast<uint8_t>(rng())};
            for (int bit = 0; bit < 8; ++bit) values.insert(static_cast<uint8_t>(base[at] ^ (1u << bit)));
            for (uint8_t value : values) single.push_back({at, value, what, false});
        }
        std::vector<uint32_t> targets = v.map.headers;
        targets.insert(targets.end(), v.map.blocks.begin(), v.map.blocks.end());
        targets.insert(targets.end(), v.map.freeBlocks.begin(), v.map.freeBlocks.end());
        for (const auto& [at, what] : links)
            for (uint32_t target : targets)  // at the structure, or now and then into it
                retargeted.push_back({at, target + (rng() % 4 == 0 ? 8 : 0), what, true});
        for (auto* changes : {&single, &retargeted}) {
            const size_t keep = SampleSize(changes == &single ? 800 : 200);
            std::shuffle(changes->begin(), changes->end(), rng);
            if (changes->size() > keep) changes->resize(keep);
        }
        auto run = [&](const std::vector<Change>& changes) {
            return [&](auto check) {
                for (const Change& c : changes) {
                    std::vector<uint8_t> m = base;
                    if (c.link) PutBE32(m, c.at, c.value);
                    else m[c.at] = static_cast<uint8_t>(c.value);
                    check(m, std::string(c.what) + " at " + std::to_string(c.at) + (c.link ? " -> " : " = ") +
                                 std::to_string(c.value));
                }
            };
        };
        Mutate(base, "single bytes", run(single));
        Mutate(base, "links", run(retargeted));
    }

    TempDir m_dir{true};  // in memory: thousands of small files are written over
    std::set<int16_t> m_tables;  // the catalogued tables of the base file
    ContainerVerdict m_base;     // of the base file as written
    std::vector<uint8_t> m_baseBytes;
};

TEST_F(ContainerValidationTest, RawWrittenFileIsReadAsWrittenOrRefused) {
    std::mt19937 rng(Seed());
    MutateStructure(RawFile(), rng);
}

TEST_F(ContainerValidationTest, EngineWrittenFileIsReadAsWrittenOrRefused) {
    std::mt19937 rng(Seed() + 1);
    MutateStructure(EngineFile(m_dir.File("engine.zmt")), rng);
}

// Indexes, a two-block directory, full blocks, an emptied key list, Cyrillic and negative keys.
TEST_F(ContainerValidationTest, IndexedFileIsReadAsWrittenOrRefused) {
    std::map<int16_t, size_t> counts;
    const std::vector<uint8_t> base = IndexedFile(m_dir.File("indexed.zmd"), counts);
    const ContainerVerdict v = JudgeContainer(base);
    ASSERT_TRUE(v.sound) << v.broken;
    // The judge reads what was written: every table whole, the directory over two blocks,
    // indexes and their key lists, full blocks.
    for (const auto& [id, n] : counts) EXPECT_EQ(v.tables.count(id) ? v.tables.at(id).size() : 0u, n) << id;
    for (int16_t index : {7701, 1213, 1206}) EXPECT_GT(v.tables.count(index) ? v.tables.at(index).size() : 0u, 0u) << index;
    EXPECT_GT(v.map.entries.size(), 10u);
    std::set<int16_t> full;
    for (size_t b = 0; b < v.map.blocks.size(); ++b)
        if (GetBE32(base, v.map.blocks[b] + 4) == static_cast<uint32_t>(LoadFileDescriptor(v.map.blockTables[b]).recordsPerBlock))
            full.insert(v.map.blockTables[b]);
    EXPECT_TRUE(full.count(2452) && full.count(7705)) << full.size();
    // A full block's count one higher (its slots end within the file) is refused.
    SetBase(base);
    for (size_t b = 0; b < v.map.blocks.size(); ++b) {
        const uint32_t at = v.map.blocks[b] + 4;
        if (!full.count(v.map.blockTables[b]) || GetBE32(base, at) != static_cast<uint32_t>(LoadFileDescriptor(v.map.blockTables[b]).recordsPerBlock))
            continue;
        std::vector<uint8_t> m = base;
        PutBE32(m, at, GetBE32(base, at) + 1);
        const ContainerVerdict broken = JudgeContainer(m);
        EXPECT_FALSE(broken.sound) << at;
        EXPECT_EQ(Disagreement(m, broken), "") << "count at " << at;
    }
    std::mt19937 rng(Seed() + 4);
    MutateStructure(base, rng);
}

// Random bytes anywhere, one to four at a time: the same two answers only.
TEST_F(ContainerValidationTest, RandomDamageIsReadAsWrittenOrRefused) {
    std::mt19937 rng(Seed() + 2);
    std::map<int16_t, size_t> counts;
    for (const std::vector<uint8_t>& base :
         {RawFile(), EngineFile(m_dir.File("engine.zmt")), IndexedFile(m_dir.File("indexed.zmd"), counts)}) {
        m_tables.clear();
        SetBase(base);
        Mutate(base, "random damage", [&](auto check) {
            for (size_t i = 0, n = std::min<size_t>(SampleSize(200), 100000); i < n; ++i) {
                std::vector<uint8_t> m = base;
                std::string what;
                for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
                    const size_t at = rng() % 2 ? rng() % std::min<size_t>(m.size(), 1200) : rng() % m.size();
                    m[at] = static_cast<uint8_t>(rng());
                    what += std::to_string(at) + "=" + std::to_string(m[at]) + " ";
                }
                check(m, what);
            }
        });
    }
}

// A damaged directory name is shown escaped between its quotes: a quote, a backslash and a
// control byte inside it cannot end it early or cut the message.
TEST_F(ContainerValidationTest, DamagedNamesAreShownEscaped) {
    const std::vector<uint8_t> base = RawFile();
    const ContainerVerdict v = JudgeContainer(base);
    ASSERT_TRUE(v.sound);
    uint32_t stock = 0;
    for (uint32_t e : v.map.entries)
        if (base[e] == 5 && std::string(base.begin() + e + 1, base.begin() + e + 6) == "Stock") stock = e;
    ASSERT_NE(stock, 0u);
    const std::pair<std::string, std::string> cases[] = {
        {"Sto\"k", "\"Sto\\\"k\""}, {"St\\ck", "\"St\\\\ck\""}, {std::string("Sto\0k", 5), "\"Sto\\x00k\""}};
    for (const auto& [name, shown] : cases) {
        std::vector<uint8_t> m = base;
        std::copy(name.begin(), name.end(), m.begin() + stock + 1);
        Overwrite(m_dir.File("name.zmd"), m);
        CFile file(m_dir.File("name.zmd").c_str(), CFile::modeRead);
        try {
            ValidateContainer(file);
            ADD_FAILURE() << shown << ": read";
        } catch (const CFileException& e) {
            const std::string text = oldformat::ShownFileError(e);
            EXPECT_NE(text.find("записът " + shown + " в каталога"), std::string::npos) << text;
            EXPECT_EQ(Untranslated(e), "") << text;
        }
    }
}

// The record engine's own checks, met while reading damaged files without the whole-file check
// first, name their rule to the user in Bulgarian too.
TEST_F(ContainerValidationTest, EngineRefusalsReadInBulgarian) {
    std::mt19937 rng(Seed() + 3);
    const std::string path = m_dir.File("read.zmd");
    long refused = 0;
    for (const std::vector<uint8_t>& base : {RawFile(), EngineFile(m_dir.File("engine.zmt"))}) {
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> m = base;
            const size_t at = rng() % std::min<size_t>(m.size(), 1200);
            m[at] = static_cast<uint8_t>(m[at] ^ (1u << (rng() % 8)));
            Overwrite(path, m);
            try {
                CFile file(path.c_str(), CFile::modeRead);
                for (int16_t id : {7000, 1000, 7705, 15100, 2250, 7400}) {
                    CRecordTable table(file, id, TableAccess::kReadOnly);
                    std::vector<uint8_t> r(table.RecordSize());
                    while (table.ReadNext(r.data())) {
                    }
                }
            } catch (const CFileException& e) {
                ++refused;
                EXPECT_EQ(Untranslated(e), "") << "byte " << at;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// Writing into a file that lists a table the catalogue lacks: the engine takes a free block
// (which checks it against everything in use) without reading that table, and the file stays
// sound.
TEST(ContainerWritingTest, FreeBlocksAreTakenBesideTablesTheCatalogueLacks) {
    OldFormatBuilder b;
    b.Add(7000, {{"stockCode", "S10"}});
    testsupport::RawContainer c = testsupport::WriteRawContainer(b, {{"userCmdFile", 2454, 12, 10, 25}});
    c.AppendFreeBlocks(7000, 2);
    TempDir dir(true);
    const std::string path = dir.File("foreign.zmd");
    c.Save(path);
    {
        CFile file(path.c_str(), kReadWrite);
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        for (int i = 11; i < 30; ++i) {
            r.SetText("stockCode", "S" + std::to_string(i));
            stocks.Write(r.Data());
        }
        stocks.Close();
        file.Close();
    }
    const std::vector<uint8_t> written = ReadBytes(path);
    // Four blocks of five: the two free blocks reused, one block more at the end.
    EXPECT_EQ(written.size(), c.bytes.size() + (8 + 5 * 76));
    const ContainerVerdict v = JudgeContainer(written);
    ASSERT_TRUE(v.sound) << v.broken;
    EXPECT_EQ(v.tables.at(7000).size(), 20u);
    CFile file(path.c_str(), CFile::modeRead);
    EXPECT_NO_THROW(ValidateContainer(file));
}

}  // namespace
