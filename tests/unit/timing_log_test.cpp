/*
 * Tests the timing log: how timed and MARK lines are formatted and escaped, and how
 * App::init_timing_log picks a file from TAVREL_TIMING. The value "1" means tavrel_timings.log in
 * the temporary folder, and any other value is used as a path. At start an existing regular file
 * there is deleted, and a new file begins with a byte order mark. Marks written through log_mark
 * still land after the App is destroyed. Overlong values, unwritable places and non-regular files
 * give no log and leave what is there untouched. Each test sets the variable and the start time
 * before calling init, through start_log.
 */
#include "app/timing_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "app/app.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace {

// The three bytes every newly created log file must begin with.
constexpr std::string_view bom = "\xEF\xBB\xBF";

// Points the temporary folder at a folder for one test and gives the old value back.
struct TempDirAt {
#ifdef _WIN32
    static constexpr const char* variable = "TMP";  // GetTempPathW's first choice
#else
    static constexpr const char* variable = "TMPDIR";
#endif
    // Captured by the default member initializer, which runs before the constructor body
    // overwrites the variable.
    std::string old = platform::get_env(variable);
    explicit TempDirAt(const std::string& path) { setenv(variable, path.c_str(), 1); }
    // An empty saved value is restored as unset, so a variable that was set but empty comes back
    // unset.
    ~TempDirAt() { old.empty() ? unsetenv(variable) : setenv(variable, old.c_str(), 1); }
};

std::filesystem::path native(const std::string& utf8) {
    // Going through u8string keeps non-ASCII bytes as UTF-8 instead of reading them in the narrow
    // native encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// An App with its clock started and its log set up from TAVREL_TIMING, as App::init does.
void start_log(App& app, const std::string& value) {
    setenv("TAVREL_TIMING", value.c_str(), 1);
    // The clock starts before init, so every stamp counts from here.
    app.start_us = platform::now_us();
    app.init_timing_log();
}

TEST(TimingLog, LineForms) {
    // The stamp is right-aligned to six characters with one decimal: 12.34 becomes "  12.3".
    EXPECT_EQ(timed_log_line(12.34, "decode: request id=1 idx=-1"),
              "[  12.3ms] decode: request id=1 idx=-1\r\n");
    EXPECT_EQ(timed_log_line(0.0, "a"), "[   0.0ms] a\r\n");
    // 9999.94 rounds down to 9999.9, which exactly fills the six characters.
    EXPECT_EQ(timed_log_line(9999.94, "a"), "[9999.9ms] a\r\n");
    EXPECT_EQ(timed_log_line(12345.67, "a"), "[12345.7ms] a\r\n");  // widens, never cut
    EXPECT_EQ(mark_log_line("run begin"), "MARK run begin\r\n");
    // Control characters in a message (a file name may hold them) keep the entry on one line.
    EXPECT_EQ(timed_log_line(1.0, "cache: miss /p/a\nb.jpg"),
              "[   1.0ms] cache: miss /p/a\\nb.jpg\r\n");
    // Controls become \r, \t or \xHH, and bytes from 0x80 up pass through unchanged. A lone
    // backslash is not doubled, so the input's last backslash appears once.
    EXPECT_EQ(timed_log_line(1.0, "x \r\t\x1B\x7F\x01 \xC3\xA9 \\"),
              "[   1.0ms] x \\r\\t\\x1B\\x7F\\x01 \xC3\xA9 \\\r\n");
    EXPECT_EQ(mark_log_line("a\nb"), "MARK a\\nb\r\n");
}

TEST(TimingLog, NewFileStartsWithBomAndMarksOutliveTheApp) {
    TempFolder temp;
    std::string path = temp.write("timings.log", "left over from the last run\r\n");
    {
        App app;
        start_log(app, path);
        EXPECT_EQ(app.log_path, path);
        // The leftover file goes when the log is set up, before anything is written.
        EXPECT_FALSE(std::filesystem::exists(path)) << "deleted at start";
        app.log("init_ms=1.0");
        log_mark("run begin");
    }
    // The App destructor adds its own begin and end marks, and this later mark still reaches the
    // same file.
    log_mark("after the App");

    std::string text = read_whole_file(path);
    ASSERT_EQ(text.substr(0, 3), bom);
    std::string lines = text.substr(3);
    const std::string timed_end = "ms] init_ms=1.0\r\n";
    std::size_t stamp_end = lines.find(timed_end);
    ASSERT_NE(stamp_end, std::string::npos) << text;
    EXPECT_EQ(lines.substr(0, 1), "[");
    EXPECT_GE(std::stod(lines.substr(1, stamp_end - 1)), 0.0);
    EXPECT_EQ(lines.substr(stamp_end + timed_end.size()),
              "MARK run begin\r\nMARK app dtor begin\r\nMARK app dtor end\r\n"
              "MARK after the App\r\n");
}

TEST(TimingLog, OneMeansTheTemporaryFolder) {
    TempFolder temp;
    TempDirAt tmpdir(temp.path);
    temp.write("tavrel_timings.log", "old");
    const std::string old = temp.path + "/tavrel_timings.log";
    App app;
    start_log(app, "1");
    EXPECT_FALSE(std::filesystem::exists(native(old)));
    app.log("x");
    // Compared by file identity, so a different spelling of the temporary path still matches.
    ASSERT_TRUE(std::filesystem::equivalent(native(app.log_path), native(old))) << app.log_path;
    EXPECT_EQ(read_whole_file(old).substr(0, 3), bom);
}

TEST(TimingLog, NoFileWithoutTheVariableOrWithAnOverlongValue) {
    TempFolder temp;
    TempDirAt tmpdir(temp.path);
    std::string kept = temp.write("tavrel_timings.log", "kept");

    App unset;
    unsetenv("TAVREL_TIMING");
    unset.init_timing_log();
    unset.log("x");
    // Without the variable no path is chosen, and the existing file keeps its content.
    EXPECT_TRUE(unset.log_path.empty());
    EXPECT_EQ(read_whole_file(kept), "kept");

    // 260 characters do not fit the original's buffer; 259 do. A character of two or three
    // bytes counts once.
    std::string base = temp.path + "/";
    // The a's are sized so the whole path is 259 characters: with a 20-character base that is 235
    // a's plus ".log".
    std::string fits = base + std::string(259 - base.size() - 4, 'a') + ".log";
    std::string too_long = base + std::string(260 - base.size() - 4, 'a') + ".log";
    // The b's followed by two-byte characters up to 600 bytes. With a 20-character base that is 70
    // + 265 = 335 characters, past the limit.
    std::string long_multibyte = base + std::string(50, 'b');
    while (long_multibyte.size() < 600) long_multibyte += "\xC3\xA9";  // 'e' acute
    App short_enough;
    start_log(short_enough, fits);
    EXPECT_EQ(short_enough.log_path, fits);
    App over;
    start_log(over, too_long);
    EXPECT_TRUE(over.log_path.empty());
    App multibyte;
    // 104 bytes after the base but only 102 characters, so it fits.
    start_log(multibyte, base + std::string(100, 'c') + "\xC3\xA9\xC3\xA9");
    EXPECT_FALSE(multibyte.log_path.empty());
    App multibyte_over;
    start_log(multibyte_over, long_multibyte);
    EXPECT_TRUE(multibyte_over.log_path.empty());
    // Characters beyond the 16-bit range took two units of the buffer.
    std::string wide_chars = base;
    // Only 130 characters, but each takes two 16-bit units, so 260 units plus the base exceed the
    // limit.
    for (int i = 0; i < 130; ++i) wide_chars += "\xF0\x9F\x93\xB7";  // camera
    App wide_over;
    start_log(wide_over, wide_chars);
    EXPECT_TRUE(wide_over.log_path.empty());
}

#ifndef _WIN32  // symbolic links and FIFOs as POSIX makes them
TEST(TimingLog, DeletesOnlyARegularFile) {
    TempFolder temp;
    std::string target = temp.write("target.txt", "precious");
    std::string link = temp.file("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string fifo = temp.file("fifo.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = temp.file("folder.log");
    std::filesystem::create_directory(folder);

    for (const std::string& path : {link, fifo, folder}) {
        App app;
        start_log(app, path);
        app.log("x");  // a FIFO without a reader must not block
        // symlink_status checks the link itself, so a link whose target still exists does not pass
        // if the link was removed.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    }
    // The first eight bytes are unchanged, so the link's target was neither truncated nor
    // overwritten from its start.
    EXPECT_EQ(read_whole_file(target).substr(0, 8), "precious");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
#endif

TEST(TimingLog, UnwritablePlaceGivesNoFileAndNoError) {
    TempFolder temp;
    std::string not_a_folder = temp.write("plain", "");
    // One path has missing parent folders and one passes through a plain file; neither may produce
    // a log.
    for (const std::string& path : {temp.file("missing/folder/t.log"), not_a_folder + "/t.log"}) {
        App app;
        start_log(app, path);
        app.log("x");
        log_mark("y");
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

}  // namespace
