// Build tool: turns the old-format table catalogue (oldformat_tables.txt) into the layout
// resources File, Rec, Key, Indx and Type, as a C++ source that registers them. It refuses a
// catalogue whose layouts do not add up, so a typing slip stops the build instead of
// producing files that the old program cannot read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TypeDef {
    int id = 0;
    int size = 0;
    std::string code;
    int32_t stored = 0;
    bool comparable = false;
};

struct FieldDef {
    std::string name;  // UTF-8 as written
    int type = 0;
    int size = 0;
    int subFile = 0;
};

struct TableDef {
    int id = 0;
    int line = 0;
    std::string name;
    int perBlock = 0, split = 0, size = 0, layout = 0;
    std::vector<std::string> key;
    std::vector<std::pair<std::string, int>> index;
    std::vector<FieldDef> fields;
    std::vector<int> keyFields;                   // 1-based, resolved
    std::vector<std::pair<int, int>> indexFields;  // (1-based field, index table)
};

std::string g_file;
int g_errors = 0;

void Error(int line, const std::string& text) {
    std::cerr << g_file << ":" << line << ": " << text << "\n";
    ++g_errors;
}

// Splits a line into words; "..." keeps spaces; '#' outside quotes starts a comment.
bool Tokenize(const std::string& line, std::vector<std::string>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == '#') break;
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

bool ToInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    size_t pos = 0;
    try {
        long x = std::stol(s, &pos, 10);
        if (pos != s.size() || x < -32768 || x > 65535) return false;
        v = static_cast<int>(x);
    } catch (...) {
        return false;
    }
    return true;
}

// Windows-1251 form of a UTF-8 name: ASCII and the Cyrillic letters are all a layout name holds.
bool ToCp1251(const std::string& utf8, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) { out += static_cast<char>(c); ++i; continue; }
        if ((c & 0xE0) != 0xC0 || i + 1 >= utf8.size()) return false;
        unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        i += 2;
        if (cp >= 0x410 && cp <= 0x44F) out += static_cast<char>(0xC0 + (cp - 0x410));
        else if (cp == 0x401) out += static_cast<char>(0xA8);
        else if (cp == 0x451) out += static_cast<char>(0xB8);
        else return false;
    }
    return true;
}

void Put16(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// A counted string of capacity 32: length byte, text, zeros.
void PutName(std::vector<uint8_t>& b, const std::string& cp1251) {
    b.push_back(static_cast<uint8_t>(cp1251.size()));
    for (char c : cp1251) b.push_back(static_cast<uint8_t>(c));
    for (size_t i = cp1251.size() + 1; i < 32; ++i) b.push_back(0);
}

// 1-based field number of a key or index reference; 0 when missing or ambiguous.
int ResolveField(const TableDef& t, const std::string& ref) {
    int n = 0;
    if (ref.size() > 1 && ref[0] == '#') {
        if (!ToInt(ref.substr(1), n) || n < 1 || n > static_cast<int>(t.fields.size())) {
            Error(t.line, "table " + std::to_string(t.id) + ": no field " + ref);
            return 0;
        }
        return n;
    }
    int found = 0, count = 0;
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == ref) {
            if (!found) found = static_cast<int>(i) + 1;
            ++count;
        }
    if (count == 0) Error(t.line, "table " + std::to_string(t.id) + ": key or index names a missing field '" + ref + "'");
    if (count > 1) Error(t.line, "table " + std::to_string(t.id) + ": field name '" + ref + "' is ambiguous; use #N");
    return count == 1 ? found : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: oldformat_tables_gen CATALOGUE OUTPUT.cpp\n";
        return 2;
    }
    g_file = argv[1];
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "oldformat_tables_gen: cannot open " << argv[1] << "\n";
        return 1;
    }

    std::map<int, TypeDef> types;
    std::vector<TableDef> tables;
    TableDef* open = nullptr;
    std::string line;
    int lineNo = 0;
    std::vector<std::string> w;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!Tokenize(line, w)) { Error(lineNo, "unterminated quote"); continue; }
        if (w.empty()) continue;
        const std::string& kw = w[0];
        if (kw == "type") {
            TypeDef t;
            if ((w.size() != 4 && w.size() != 5) || !ToInt(w[1], t.id) || !ToInt(w[2], t.size) || w[3].size() != 4 ||
                (w.size() == 5 && !ToInt(w[4], t.stored)) || t.id < 0 || t.id > 19 || t.size < 1) {
                Error(lineNo, "expected: type ID SIZE CODE [STORED]");
                continue;
            }
            t.code = w[3];
            t.comparable = t.id == 5 || (t.id >= 11 && t.id <= 19);
            if (types.count(t.id)) Error(lineNo, "type " + w[1] + " given twice");
            types[t.id] = t;
        } else if (kw == "table") {
            if (open) Error(lineNo, "table without end before this one");
            TableDef t;
            t.line = lineNo;
            if (w.size() != 3 || !ToInt(w[1], t.id) || t.id < 1 || t.id > 32767) {
                Error(lineNo, "expected: table ID \"NAME\"");
                continue;
            }
            t.name = w[2];
            t.layout = t.id;
            tables.push_back(t);
            open = &tables.back();
        } else if (!open) {
            Error(lineNo, "'" + kw + "' outside a table");
        } else if (kw == "blocks") {
            if (w.size() != 6 || w[2] != "split" || w[4] != "size" || !ToInt(w[1], open->perBlock) ||
                !ToInt(w[3], open->split) || !ToInt(w[5], open->size))
                Error(lineNo, "expected: blocks N split S size B");
        } else if (kw == "layout") {
            if (w.size() != 2 || !ToInt(w[1], open->layout) || open->layout < 1) Error(lineNo, "expected: layout ID");
        } else if (kw == "key") {
            if (w.size() < 2) Error(lineNo, "expected: key FIELD ...");
            open->key.assign(w.begin() + 1, w.end());
        } else if (kw == "index") {
            int x = 0;
            if (w.size() != 4 || w[2] != "->" || !ToInt(w[3], x)) Error(lineNo, "expected: index FIELD -> TABLE");
            else open->index.emplace_back(w[1], x);
        } else if (kw == "field") {
            FieldDef f;
            if ((w.size() != 4 && w.size() != 6) || !ToInt(w[2], f.type) || !ToInt(w[3], f.size) ||
                (w.size() == 6 && (w[4] != "->" || !ToInt(w[5], f.subFile)))) {
                Error(lineNo, "expected: field NAME TYPE SIZE [-> TABLE]");
                continue;
            }
            f.name = w[1];
            auto ty = types.find(f.type);
            if (ty == types.end()) Error(lineNo, "unknown field type " + w[2]);
            else if (f.type == 19 ? (f.size < 2 || f.size > 256) : f.size != ty->second.size)
                Error(lineNo, "field '" + f.name + "': size " + w[3] + " does not fit type " + w[2]);
            if ((f.type == 0) != (f.subFile != 0)) Error(lineNo, "field '" + f.name + "': a link field, and only a link field, names its key-list table");
            std::string cp;
            if (!ToCp1251(f.name, cp) || cp.empty() || cp.size() > 31) Error(lineNo, "field name '" + f.name + "' is not 1 to 31 letters of code page 1251");
            open->fields.push_back(f);
        } else if (kw == "end") {
            open = nullptr;
        } else {
            Error(lineNo, "unknown word '" + kw + "'");
        }
    }
    if (open) Error(lineNo, "missing end");

    std::map<int, const TableDef*> byId;
    std::set<std::string> names;
    for (auto& t : tables) {
        std::string id = "table " + std::to_string(t.id);
        if (!byId.emplace(t.id, &t).second) Error(t.line, id + " given twice");
        std::string cp;
        if (!ToCp1251(t.name, cp) || cp.size() > 31 || (cp.empty() != (t.id == 1))) Error(t.line, id + ": bad table name");
        if (!names.insert(t.name).second) Error(t.line, id + ": table name used twice");
        if (t.perBlock < 1 || t.split < 1 || t.split > t.perBlock) Error(t.line, id + ": bad records per block or split count");
        if (t.fields.empty()) Error(t.line, id + ": no fields");
        int sum = 0;
        for (auto& f : t.fields) sum += f.size;
        if (sum != t.size)
            Error(t.line, id + ": field sizes add up to " + std::to_string(sum) + ", not to the record size " + std::to_string(t.size));
        if (t.key.empty()) Error(t.line, id + ": no key");
        for (auto& k : t.key) {
            int n = ResolveField(t, k);
            t.keyFields.push_back(n);
            if (n && !types[t.fields[n - 1].type].comparable) Error(t.line, id + ": key field '" + k + "' has a type that cannot be compared");
        }
        for (auto& ix : t.index) t.indexFields.emplace_back(ResolveField(t, ix.first), ix.second);
    }
    if (!byId.count(1)) Error(0, "the directory table 1 is missing");

    // Tables that share a record layout must agree on it field for field.
    std::map<int, const TableDef*> layouts;
    for (auto& t : tables) {
        auto it = layouts.find(t.layout);
        if (it == layouts.end()) { layouts[t.layout] = &t; continue; }
        const TableDef& o = *it->second;
        bool same = o.fields.size() == t.fields.size();
        for (size_t i = 0; same && i < t.fields.size(); ++i)
            same = o.fields[i].name == t.fields[i].name && o.fields[i].type == t.fields[i].type &&
                   o.fields[i].size == t.fields[i].size && o.fields[i].subFile == t.fields[i].subFile;
        if (!same) Error(t.line, "table " + std::to_string(t.id) + ": layout " + std::to_string(t.layout) + " differs from table " + std::to_string(o.id));
    }
    if (g_errors) return 1;

    // Indexes: the index table holds (indexed value, link) and the link's key-list table holds
    // the main table's key, part for part.
    for (auto& t : tables) {
        std::string id = "table " + std::to_string(t.id);
        for (auto& ix : t.indexFields) {
            if (!ix.first) continue;
            auto x = byId.find(ix.second);
            if (x == byId.end()) { Error(t.line, id + ": index table " + std::to_string(ix.second) + " is missing"); continue; }
            const TableDef& it = *x->second;
            const FieldDef& f = t.fields[ix.first - 1];
            if (it.fields.size() != 2 || it.fields[0].type != f.type || it.fields[0].size != f.size || it.fields[1].type != 0 ||
                it.keyFields != std::vector<int>{1}) {
                Error(it.line, "table " + std::to_string(it.id) + ": not an index of field '" + f.name + "' of " + id);
                continue;
            }
            auto k = byId.find(it.fields[1].subFile);
            if (k == byId.end()) { Error(it.line, "table " + std::to_string(it.id) + ": key-list table is missing"); continue; }
            const TableDef& kl = *k->second;
            bool ok = kl.keyFields.size() == t.keyFields.size();
            for (size_t j = 0; ok && j < kl.keyFields.size(); ++j) {
                if (!kl.keyFields[j] || !t.keyFields[j]) { ok = false; break; }
                const FieldDef& a = kl.fields[kl.keyFields[j] - 1];
                const FieldDef& b = t.fields[t.keyFields[j] - 1];
                ok = a.type == b.type && a.size == b.size;
            }
            if (!ok) Error(kl.line, "table " + std::to_string(kl.id) + ": key does not match the key of " + id);
        }
    }
    if (g_errors) return 1;

    // Emit the resources, little-endian as the loaders expect.
    struct Res {
        std::string type;
        int id;
        std::vector<uint8_t> data;
    };
    std::vector<Res> res;
    for (auto& [id, t] : types) {
        Res r{"Type", id, {}};
        Put16(r.data, t.size);
        Put32(r.data, static_cast<uint32_t>(t.stored));
        uint32_t code = 0;
        for (char c : t.code) code = (code << 8) | static_cast<uint8_t>(c);
        Put32(r.data, code);
        res.push_back(r);
    }
    std::set<int> recDone;
    for (auto& t : tables) {
        std::string cp;
        ToCp1251(t.name, cp);
        Res file{"File", t.id, {}};
        PutName(file.data, cp);
        Put16(file.data, t.perBlock);
        Put16(file.data, t.split);
        Put16(file.data, t.layout);
        Put16(file.data, t.id);
        Put16(file.data, t.indexFields.empty() ? 0 : t.id);
        res.push_back(file);

        if (recDone.insert(t.layout).second) {
            Res rec{"Rec", t.layout, {}};
            Put16(rec.data, 0);  // record size: completed at load
            Put16(rec.data, static_cast<int>(t.fields.size()));
            for (auto& f : t.fields) {
                Put16(rec.data, f.type);
                Put16(rec.data, f.type == 19 ? f.size : 0);  // 0: the type's size
                Put16(rec.data, 0);                          // offset: completed at load
                Put16(rec.data, f.subFile);
                ToCp1251(f.name, cp);
                PutName(rec.data, cp);
            }
            res.push_back(rec);
        }

        Res key{"Key", t.id, {}};
        Put16(key.data, static_cast<int>(t.keyFields.size()));
        for (int n : t.keyFields) {
            Put16(key.data, n);
            Put16(key.data, 0);
            Put32(key.data, 0);
        }
        res.push_back(key);

        if (!t.indexFields.empty()) {
            Res ix{"Indx", t.id, {}};
            Put16(ix.data, static_cast<int>(t.indexFields.size()));
            for (auto& p : t.indexFields) {
                Put16(ix.data, p.first);
                Put16(ix.data, p.second);
            }
            res.push_back(ix);
        }
    }

    std::ostringstream out;
    out << "// Generated by oldformat_tables_gen from the table catalogue. Do not edit.\n"
        << "#include \"platform/win/resource.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < res.size(); ++i) {
        out << "const unsigned char r" << i << "[] = {";
        for (size_t k = 0; k < res[i].data.size(); ++k) {
            if (k % 24 == 0) out << "\n";
            out << unsigned(res[i].data[k]) << ",";
        }
        out << "};\n";
    }
    out << "const win::ResourceEntry kLayouts[] = {\n";
    for (size_t i = 0; i < res.size(); ++i)
        out << "  {\"" << res[i].type << "\", " << res[i].id << "u, nullptr, r" << i << ", sizeof r" << i << "},\n";
    out << "};\n}  // namespace\n\n"
        << "namespace oldformat {\n"
        << "// Called by the layout loaders, which so also keep this file linked in.\n"
        << "void RegisterLayoutResources() {\n"
        << "    static const bool done = (win::RegisterResources(kLayouts, " << res.size() << "), true);\n"
        << "    (void)done;\n}\n}  // namespace oldformat\n";

    std::string text = out.str();
    std::ifstream old(argv[2], std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous != text) {
        std::ofstream o(argv[2], std::ios::binary);
        o << text;
        if (!o) {
            std::cerr << "oldformat_tables_gen: cannot write " << argv[2] << "\n";
            return 1;
        }
    }
    return 0;
}
