/*
 * Builds one line of Bulgarian text from a CFileException. ShownFileError joins the file name, the
 * cause, the system reason and the detail; the detail goes through ShownFileErrorDetail, which
 * strips the prefix of a damaged-file message and matches the rest against a table of patterns.
 * Numbers and names captured by a pattern are put into the translation, and a captured place is
 * itself translated by ShownPlace. The patterns are tied to the exact English wording of the
 * messages: when the wording changes on one side only, the detail simply appears in English and
 * nothing reports it.
 */
#include "oldformat/file_error_text.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <utility>
#include <vector>

namespace oldformat {
namespace {

// The pointers returned are string literals, so a caller may keep them. A cause without a case of
// its own falls to the general wording at the end, so the text after the file name is never empty.
const char* CauseText(int cause) {
    switch (cause) {
        case CFileException::none: return "няма грешка";
        case CFileException::fileNotFound: return "файлът не е намерен";
        case CFileException::badPath: return "грешен път";
        case CFileException::tooManyOpenFiles: return "твърде много отворени файлове";
        case CFileException::accessDenied: return "достъпът е отказан";
        case CFileException::invalidFile: return "невалиден файл";
        case CFileException::removeCurrentDir: return "текущата папка не може да бъде изтрита";
        case CFileException::directoryFull: return "папката е пълна";
        case CFileException::badSeek: return "грешно позициониране във файла";
        case CFileException::hardIO: return "хардуерна грешка при четене или запис";
        case CFileException::sharingViolation: return "файлът се ползва от друга програма";
        case CFileException::lockViolation: return "файлът е заключен";
        case CFileException::diskFull: return "дискът е пълен";
        case CFileException::endOfFile: return "неочакван край на файла";
        default: return "файлова грешка";
    }
}

// Reads the number as an errno value. It returns a string rather than a pointer because the
// fallback comes from strerror, whose buffer a later call may overwrite; the copy is made before
// returning. That fallback is worded by the C library and need not be Bulgarian.
std::string SystemText(int err) {
    switch (err) {
        case ENOENT: return "няма такъв файл или папка";
        case EACCES: return "няма права за достъп";
        case EPERM: return "действието не е позволено";
        case EROFS: return "файловата система е само за четене";
        case EISDIR: return "това е папка";
        case ENOTDIR: return "част от пътя не е папка";
        case ENAMETOOLONG: return "името е твърде дълго";
        case ENOSPC: return "няма свободно място на диска";
        case EFBIG: return "файлът е твърде голям";
        case EMFILE:
        case ENFILE: return "твърде много отворени файлове";
        case EIO: return "входно-изходна грешка";
        case EEXIST: return "файлът вече съществува";
        case EBADF: return "файлът не е отворен";
        case EINVAL: return "невалиден аргумент";
        default: return std::strerror(err);
    }
}

using Rule = std::pair<std::regex, const char*>;

// Where a clash found its earlier owner: "the header|a free block|a block of table N at P".
const std::regex kPlace(R"((the header|a free block|a block) of table (-?\d+) at (\d+))");

// Gets every captured group, not just places: a plain number or a table name fails the full match
// and comes back unchanged. "a block of table 7 at 2048" becomes "блок на таблица 7 (позиция
// 2048)".
std::string ShownPlace(const std::string& text) {
    std::smatch m;
    if (!std::regex_match(text, m, kPlace)) return text;
    // The pattern admits three wordings, so whatever is neither the header nor a free block is a
    // block in use.
    const std::string what = m[1] == "the header" ? "заглавието" : m[1] == "a free block" ? "свободен блок" : "блок";
    return what + " на таблица " + m[2].str() + " (позиция " + m[3].str() + ")";
}

// The rules of the container, in the words the record layer writes them ($1.. its numbers and
// names). A place of another claim is translated on its own (ShownPlace).
const std::vector<Rule>& Rules() {
    // Compiling this many expressions is slow, so it is done once, on the first call that needs
    // them, and the language guarantees a single initialisation even when threads meet here.
    static const std::vector<Rule> rules = [] {
        // Left is a regular expression that must cover the whole detail, right its translation. A
        // literal character special to regular expressions has to be escaped, and one rule can use
        // at most nine groups, because the substitution reads a single digit after the dollar
        // sign. Names and keys are captured with [\s\S]* since a dot would stop at a line break
        // inside them.
        const std::pair<const char*, const char*> table[] = {
            {"block runs past the end of the file", "блокът продължава след края на файла"},
            {"block record count out of range", "броят записи в блока е извън допустимия"},
            {"block record count changed", "броят записи в блока се е променил"},
            {"block chain loops", "веригата от блокове се затваря в кръг"},
            {"free block runs past the end of the file", "свободният блок продължава след края на файла"},
            {"the file ends inside the directory header", "файлът свършва в заглавието на каталога"},
            {"no directory at the start of the file", "в началото на файла няма каталог"},
            {"the directory entry \"([\\s\\S]*)\" leads past the end of the file",
             "записът \"$1\" в каталога сочи след края на файла"},
            {"a directory entry without a name", "запис в каталога без име"},
            {"the directory entry leads to the header of table (-?\\d+)",
             "записът в каталога води до заглавието на таблица $1"},
            {"the directory entry \"([\\s\\S]*)\" is not the name of table (-?\\d+) that its header carries",
             "записът \"$1\" в каталога не е името на таблица $2, чийто номер носи заглавието му"},
            {"directory entries \"([\\s\\S]*)\" and \"([\\s\\S]*)\" share one record-file header",
             "записите \"$1\" и \"$2\" в каталога водят до едно и също заглавие"},
            {"an index link leads past the end of the file", "връзка на индекс сочи след края на файла"},
            {"the index link of table (-?\\d+) leads to the header of table (-?\\d+), not to a key list",
             "връзката на индекса на таблица $1 води до заглавието на таблица $2, а не до списък с ключове"},
            {"index link does not lead to a key list", "връзката на индекса не води до списък с ключове"},
            {"a table is listed twice in the directory", "таблица е вписана два пъти в каталога"},
            {"a record key repeats", "ключ на запис се повтаря"},
            {"directory entries out of key order", "записите в каталога не са подредени по ключ"},
            {"record keys out of order", "ключовете на записите не са подредени"},
            {"free list loops", "списъкът на свободните блокове се затваря в кръг"},
            {"free list runs into ([\\s\\S]*)", "списъкът на свободните блокове навлиза в $1"},
            {"free list points into a header or block in use by table (-?\\d+)",
             "списъкът на свободните блокове сочи в заглавие или блок, зает от таблица $1"},
            {"free list points into the directory header", "списъкът на свободните блокове сочи в заглавието на каталога"},
            {"free list names a block in use", "списъкът на свободните блокове съдържа зает блок"},
            {"free list points into the header of table (-?\\d+)",
             "списъкът на свободните блокове сочи в заглавието на таблица $1"},
            {"free list points into a block in use by table (-?\\d+)",
             "списъкът на свободните блокове сочи в блок, зает от таблица $1"},
            {"the header overlaps ([\\s\\S]*)", "заглавието се застъпва с $1"},
            {"the block overlaps ([\\s\\S]*)", "блокът се застъпва с $1"},
            {"table (-?\\d+) and its index table (-?\\d+) disagree: the index lists the key ([\\s\\S]*) twice",
             "таблица $1 и индексът ѝ (таблица $2) се разминават: индексът съдържа ключа $3 два пъти"},
            {"table (-?\\d+) and its index table (-?\\d+) disagree: the index lacks the key ([\\s\\S]*)",
             "таблица $1 и индексът ѝ (таблица $2) се разминават: индексът няма ключа $3"},
            {"table (-?\\d+) and its index table (-?\\d+) disagree: the table lacks the key ([\\s\\S]*) that the index lists",
             "таблица $1 и индексът ѝ (таблица $2) се разминават: таблицата няма ключа $3, който индексът съдържа"},
            {"the unreachable bytes (\\d+)-(\\d+) hold a header of table (-?\\d+) whose records nothing reaches",
             "недостижимите байтове $1-$2 съдържат заглавие на таблица $3 със записи, до които нищо не води"},
            {"the unreachable bytes (\\d+)-(\\d+) hold a block of table (-?\\d+) that links into its chain",
             "недостижимите байтове $1-$2 съдържат блок на таблица $3, който води към веригата ѝ"},
            {"the unreachable bytes (\\d+)-(\\d+) hold what reads as a block of table (-?\\d+) after its last record",
             "недостижимите байтове $1-$2 съдържат блок на таблица $3 след последния ѝ запис"},
            {"unknown table id in the record-file header", "непознат номер на таблица в заглавието"},
            {"an earlier write to the file failed", "предишен запис във файла е бил неуспешен"},
            {"the file ends early", "файлът свършва преждевременно"},
            {"position beyond 4 GiB", "позиция след 4 GiB"},
            {"the file would grow beyond 4 GiB", "файлът би надхвърлил 4 GiB"},
            {"table (-?\\d+) is open for reading only", "таблица $1 е отворена само за четене"},
            {"read (\\d+) of (\\d+) bytes", "прочетени са $1 от $2 байта"},
            {"wrote (\\d+) of (\\d+) bytes", "записани са $1 от $2 байта"},
            {"file is not open", "файлът не е отворен"},
            {"bad seek origin", "грешно начало на позициониране"},
        };
        std::vector<Rule> out;
        // Only the pointer to the translation is stored. It stays valid after this local array is
        // gone because it points to a string literal.
        for (const auto& [words, shown] : table) out.emplace_back(std::regex(words), shown);
        return out;
    }();
    return rules;
}

const std::regex kDamaged(R"(damaged file: table (-?\d+) at (\d+): ([\s\S]*))");

}  // namespace

// Works in two stages. A damaged-file message is split into table, position and reason, and the
// reason goes through this function again; any other text is tried against the rules. "damaged
// file: table 12 at 4096: free list runs into a block of table 7 at 2048" gives "повреден файл:
// таблица 12, позиция 4096: списъкът на свободните блокове навлиза в блок на таблица 7 (позиция
// 2048)". A reason no rule knows stays in English behind the translated prefix.
std::string ShownFileErrorDetail(const std::string& detail) {
    std::smatch m;
    if (std::regex_match(detail, m, kDamaged))
        return "повреден файл: таблица " + m[1].str() + ", позиция " + m[2].str() + ": " + ShownFileErrorDetail(m[3].str());
    // The first rule that matches wins, so a broader pattern added to the table belongs after the
    // narrower ones it would also match. The match results point into detail, which therefore has
    // to stay unchanged until the groups have been copied out.
    for (const auto& [pattern, shown] : Rules()) {
        if (!std::regex_match(detail, m, pattern)) continue;
        std::string out;
        // The groups are put in by hand, because the library's own formatting would insert a
        // captured place untranslated. With "read 512 of 1024 bytes" the two markers become 512
        // and 1024.
        for (const char* p = shown; *p; ++p) {
            // Looking one character ahead is within bounds even at the end of the text, where it
            // finds the terminating zero. A dollar sign without a digit from 1 to 9 after it is
            // copied as it stands.
            if (*p == '$' && p[1] >= '1' && p[1] <= '9') {
                out += ShownPlace(m[static_cast<size_t>(p[1] - '0')].str());
                ++p;
            } else {
                out += *p;
            }
        }
        return out;
    }
    return detail;
}

// A denied access to a.dat with EACCES and no detail reads "a.dat: достъпът е отказан (няма права
// за достъп)". A system error of zero and an empty detail each leave out their part together with
// its punctuation.
std::string ShownFileError(const CFileException& e) {
    std::string text = (e.m_strFileName.empty() ? std::string("(без файл)") : e.m_strFileName) + ": " + CauseText(e.m_cause);
    if (e.m_lOsError != 0) text += " (" + SystemText(static_cast<int>(e.m_lOsError)) + ")";
    if (!e.m_strDetail.empty()) text += ": " + ShownFileErrorDetail(e.m_strDetail);
    return text;
}

}  // namespace oldformat
