// Faults of the history file, made for real: a corrupt file, an unreadable one, a
// read-only one, a full disk (a small tmpfs in a private mount namespace), a writer
// killed with SIGKILL, and two processes writing at once.
#include "history/HistoryFile.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"
#include "history/SqliteDb.h"
#include "platform/Text.h"

#include "HistoryRows.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <random>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace {

using namespace test;

constexpr int kSkip = 77;

struct Messages {
    std::vector<std::string> list;
    HistoryFile::MessageFn Fn() {
        return [this](const std::string &m) { list.push_back(m); };
    }
    size_t Containing(const std::string &part) const {
        size_t n = 0;
        for (const std::string &m : list)
            n += m.find(part) != std::string::npos;
        return n;
    }
};

HistoryBatch OneRow(int64_t t, const std::string &source = "cli") {
    return {{Seo(t, "example.com", "baidu", 0, std::to_string(t), source)}, {}, {}, {}, {}, {}};
}

int64_t Rows(const std::string &path) {
    HistoryStore s(path);
    return s.Db().QueryInt("SELECT count(*) FROM seo");
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Today() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return Format("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// Runs `fn` in a child process; its return value is the exit status.  What the child
// writes to `report` comes back for the failure message.
int InChild(const std::function<int(int report)> &fn, std::string *report = nullptr) {
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        int rc = 1;
        try {
            rc = fn(p[1]);
        } catch (const std::exception &e) {
            (void)!write(p[1], e.what(), strlen(e.what()));
        }
        _exit(rc);
    }
    close(p[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (report)
        *report = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void Say(int fd, const std::string &text) {
    (void)!write(fd, text.data(), text.size());
}

// As a user that file permissions apply to: root drops to nobody (in the child).
bool BecomeUnprivileged() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

TEST(HistoryFaults, CorruptFileIsMovedAsideWithOneMessage) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    std::string garbage(8192, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 7 + 3);
    dir.Write("history.db", garbage);

    Messages msgs;
    std::string aside = path + ".corrupt-" + Today();
    {
        HistoryFile f(path, msgs.Fn());
        EXPECT_TRUE(f.Write(OneRow(kJan1)));
        EXPECT_TRUE(f.Write(OneRow(kJan1 + 1)));
        ASSERT_EQ(msgs.list.size(), 1u);
        EXPECT_EQ(f.MovedAside(), aside);
        EXPECT_NE(msgs.list[0].find(aside), std::string::npos) << msgs.list[0];
        EXPECT_NE(msgs.list[0].find("已损坏"), std::string::npos);
        EXPECT_EQ(ReadAll(aside), garbage); // kept as it was, for whoever wants to look
        EXPECT_EQ(Rows(path), 2);
    }

    // A second corrupt file the same day does not overwrite the first.
    dir.Write("history.db", "not a database either, but long enough to be read as one...");
    HistoryFile again(path, msgs.Fn());
    EXPECT_TRUE(again.Write(OneRow(kJan1)));
    EXPECT_EQ(again.MovedAside(), aside + "-2");
    EXPECT_EQ(ReadAll(aside), garbage);
}

// 20,000 rows, then pages in the middle of the file (table and index pages) overwritten:
// past the schema's empty root pages, among the rows.
std::string DamagedFile(TempDir &dir) {
    std::string path = dir.Path() + "history.db";
    {
        HistoryStore s(path);
        HistoryBatch b;
        for (int i = 0; i < 20000; ++i)
            b.seo.push_back(Seo(kJan1 + i, "example.com", "baidu", 0, std::to_string(i)));
        b.ping.push_back(Ping(kJan1, "127.0.0.1", 4, 2));
        s.Add(b);
    }
    int fd = open(path.c_str(), O_WRONLY);
    std::string junk(4096 * 8, '\xA5');
    EXPECT_EQ(pwrite(fd, junk.data(), junk.size(), 4096 * 24), ssize_t(junk.size()));
    close(fd);
    return path;
}

int64_t SeoRows(HistoryStore &s) {
    int64_t seen = 0;
    ForEachSeo(s, {"example.com", 0, "", {}},
               [&](const SeoObservation &, std::optional<int64_t>) { ++seen; });
    return seen;
}

// A reader reports the damage and never moves nor changes the file; what else the file
// holds is still read.
TEST(HistoryFaults, DamageFoundWhileReadingLeavesTheFileAlone) {
    TempDir dir;
    std::string path = DamagedFile(dir);
    std::string before = ReadAll(path);
    Messages msgs;
    HistoryFile f(path, msgs.Fn());
    EXPECT_FALSE(f.Read([&](HistoryStore &s) { SeoRows(s); }));
    int64_t pings = 0;
    EXPECT_TRUE(f.Read([&](HistoryStore &s) {
        ForEachPing(s, "127.0.0.1", {}, [&](const PingObservation &) { ++pings; });
    }));
    EXPECT_EQ(pings, 1);
    EXPECT_EQ(msgs.Containing("损坏"), 1u) << (msgs.list.empty() ? "" : msgs.list.back());
    EXPECT_EQ(msgs.Containing(".corrupt-"), 0u);
    EXPECT_TRUE(f.MovedAside().empty());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(std::ifstream(path + ".corrupt-" + Today()).good());
}

// A writer moves the file aside, but first copies into the new file what can still be
// read, and says how much it kept and where the old file is.
TEST(HistoryFaults, DamageFoundByAWriterIsSalvagedIntoTheNewFile) {
    TempDir dir;
    std::string path = DamagedFile(dir);
    std::string before = ReadAll(path);
    Messages msgs;
    HistoryFile f(path, msgs.Fn());
    int64_t seen = 0;
    EXPECT_TRUE(f.Run([&](HistoryStore &s) { seen = SeoRows(s); }));
    // Eight of the file's pages were lost; the rest of the 20,000 rows came over.
    EXPECT_GT(seen, 15000);
    EXPECT_LT(seen, 20000);
    ASSERT_EQ(msgs.list.size(), 1u) << (msgs.list.empty() ? "" : msgs.list.back());
    std::string aside = path + ".corrupt-" + Today();
    EXPECT_EQ(f.MovedAside(), aside);
    EXPECT_NE(msgs.list[0].find(aside), std::string::npos) << msgs.list[0];
    EXPECT_NE(msgs.list[0].find(Format("救回了 %lld 条记录", static_cast<long long>(seen + 1))),
              std::string::npos)
        << msgs.list[0];
    EXPECT_EQ(ReadAll(aside), before);
    EXPECT_TRUE(f.Write(OneRow(kJan1 - 1)));
    EXPECT_EQ(Rows(path), seen + 1);
    HistoryStore check(path);
    EXPECT_EQ(check.Db().QueryText("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(check.Db().QueryInt("SELECT count(*) FROM ping"), 1);
}

TEST(HistoryFaults, UnreadableFileIsMovedAside) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    {
        HistoryStore s(path);
        s.Add(OneRow(kJan1));
    }
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    std::string report;
    int rc = InChild(
        [&](int out) {
            if (!BecomeUnprivileged())
                return kSkip;
            Messages msgs;
            HistoryFile f(path, msgs.Fn());
            if (!f.Write(OneRow(kJan1 + 5)))
                return 2;
            if (msgs.list.size() != 1 || msgs.Containing("无法读取") != 1) {
                Say(out, msgs.list.empty() ? "no message" : msgs.list[0]);
                return 3;
            }
            return f.MovedAside() == path + ".corrupt-" + Today() ? 0 : 4;
        },
        &report);
    if (rc == kSkip)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(rc, 0) << report;
    EXPECT_EQ(Rows(path), 1);
}

TEST(HistoryFaults, ReadOnlyFileIsReadAndWritesFailWithOneMessage) {
    struct Case {
        mode_t dirMode; // 0777: -shm can be made next to it; 0555: not
        mode_t fileMode;
        // The file belongs to the unprivileged user (only as root) and is in rollback
        // journal mode: it opens for writing, but WAL mode cannot be set up.
        bool ownFile;
    };
    for (Case c : {Case{0777, 0444, false}, Case{0555, 0444, false}, Case{0555, 0644, true}}) {
        SCOPED_TRACE(Format("%o %o", c.dirMode, c.fileMode));
        if (c.ownFile && geteuid() != 0)
            continue;
        TempDir dir;
        std::string path = dir.Path() + "history.db";
        {
            HistoryStore s(path);
            s.Add(OneRow(kJan1));
        }
        if (c.ownFile) {
            SqliteDb(path, SqliteDb::Mode::ReadWriteCreate).Exec("PRAGMA journal_mode=DELETE");
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        std::string before = ReadAll(path);
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), c.dirMode), 0);
        std::string report;
        int rc = InChild(
            [&](int out) {
                if (!BecomeUnprivileged())
                    return kSkip;
                Messages msgs;
                HistoryFile f(path, msgs.Fn());
                int64_t rows = -1;
                if (!f.Run([&](HistoryStore &s) {
                        rows = s.Db().QueryInt("SELECT count(*) FROM seo");
                    }) ||
                    rows != 1)
                    return 2;
                if (f.Write(OneRow(kJan1 + 1)) || f.Write(OneRow(kJan1 + 2)))
                    return 3;
                if (msgs.list.size() != 1 || msgs.Containing("只读") != 1) {
                    for (auto &m : msgs.list)
                        Say(out, m + "\n");
                    return 4;
                }
                return f.MovedAside().empty() ? 0 : 5;
            },
            &report);
        chmod(dir.Path().c_str(), 0700);
        if (rc == kSkip)
            GTEST_SKIP() << "cannot drop privileges";
        EXPECT_EQ(rc, 0) << report;
        EXPECT_EQ(ReadAll(path), before);
    }
}

TEST(HistoryFaults, FullDiskFailsTheWriteWithAMessage) {
    TempDir dir;
    std::string mnt = dir.Path() + "small";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    std::string report;
    int rc = InChild(
        [&](int out) {
            // A private mount namespace: the tmpfs is gone with the child.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=320k") != 0)
                return kSkip;
            std::string path = mnt + "/history.db";
            std::string filler = mnt + "/filler";
            { std::ofstream(filler) << std::string(64 * 1024, 'x'); }
            Messages msgs;
            HistoryFile f(path, msgs.Fn());
            int stored = 0, failed = 0;
            std::string text(200, '7');
            for (int i = 0; i < 5000 && failed < 3; ++i) {
                HistoryBatch b;
                for (int k = 0; k < 20; ++k)
                    b.seo.push_back(Seo(kJan1 + i, "example.com", "baidu", 0, text));
                if (f.Write(b))
                    stored += 20;
                else
                    ++failed;
            }
            if (failed != 3 || stored == 0)
                return 2;
            if (msgs.list.size() != 1 || msgs.Containing("磁盘已满") != 1) {
                for (auto &m : msgs.list)
                    Say(out, m + "\n");
                return 3;
            }
            // Space comes back: writing works again, and nothing stored was lost.
            unlink(filler.c_str());
            if (!f.Write(OneRow(kJan1 + 9999)))
                return 4;
            HistoryStore check(path);
            if (check.Db().QueryText("PRAGMA integrity_check") != "ok")
                return 5;
            int64_t rows = check.Db().QueryInt("SELECT count(*) FROM seo");
            if (rows != stored + 1) {
                Say(out, Format("rows %lld, stored %d", static_cast<long long>(rows), stored));
                return 6;
            }
            return 0;
        },
        &report);
    if (rc == kSkip)
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(rc, 0) << report;
}

// On a full disk with a 3-byte -shm left behind, the file is still read (the log's
// index is built in memory), and a write says the disk is full.
TEST(HistoryFaults, FullDiskStillReadsWithoutAWritableShm) {
    TempDir dir;
    std::string mnt = dir.Path() + "small";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    std::string report;
    int rc = InChild(
        [&](int out) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
                return kSkip;
            std::string path = mnt + "/history.db";
            {
                HistoryStore s(path);
                for (int i = 0; i < 5; ++i)
                    s.Add(OneRow(kJan1 + i));
            }
            { std::ofstream(path + "-shm") << "abc"; }
            // Fill what is left.
            {
                std::ofstream filler(mnt + "/filler");
                std::string block(4096, 'x');
                for (int i = 0; i < 1000 && filler; ++i)
                    filler.write(block.data(), block.size()).flush();
            }
            Messages msgs;
            HistoryFile f(path, msgs.Fn());
            int64_t rows = -1;
            if (!f.Read(
                    [&](HistoryStore &s) { rows = s.Db().QueryInt("SELECT count(*) FROM seo"); }) ||
                rows != 5) {
                Say(out, Format("rows %lld; ", static_cast<long long>(rows)));
                for (auto &m : msgs.list)
                    Say(out, m + "\n");
                return 2;
            }
            if (f.Write(OneRow(kJan1 + 9)))
                return 3;
            if (msgs.Containing("磁盘已满") != 1) {
                for (auto &m : msgs.list)
                    Say(out, m + "\n");
                return 4;
            }
            return f.MovedAside().empty() ? 0 : 5;
        },
        &report);
    if (rc == kSkip)
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(rc, 0) << report;
}

// A child that writes batches of 500 rows, numbered on, reporting each commit's total
// on `out`, and every tenth batch runs a roll-up and pruning step as well.
int HeavyWriter(const std::string &path, int out) {
    HistoryStore s(path);
    int64_t next = s.Db().QueryInt("SELECT count(*) FROM seo");
    for (int batch = 0;; ++batch) {
        HistoryBatch b;
        for (int k = 0; k < 500; ++k, ++next)
            b.seo.push_back(
                Seo(kJan1 + next, "example.com", "baidu", 0, std::to_string(next + 1), "writer"));
        s.Add(b);
        if (write(out, &next, sizeof next) != sizeof next)
            return 2;
        if (batch % 10 == 9) {
            RollUpNextDay(s, kJan1 + 30 * 86400);
            PruneStep(s, kJan1 + 30 * 86400, 400);
        }
    }
}

TEST(HistoryFaults, SigkillDuringHeavyWritingLosesNoCommittedRow) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    std::mt19937 rng(12345);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            int rc = 1;
            try {
                rc = HeavyWriter(path, p[1]);
            } catch (...) {
            }
            _exit(rc);
        }
        close(p[1]);
        // Let it commit for a while, then kill it at a moment of the clock's choosing.
        int64_t committed = 0, goal = 2000 + static_cast<int64_t>(rng() % 20000);
        while (committed < goal && read(p[0], &committed, sizeof committed) == sizeof committed) {
        }
        usleep(static_cast<useconds_t>(rng() % 20000));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended by itself: " << st;
        for (int64_t more; read(p[0], &more, sizeof more) == sizeof more;)
            committed = more; // reported before the kill landed
        close(p[0]);

        HistoryStore s(path);
        EXPECT_EQ(s.Db().QueryText("PRAGMA integrity_check"), "ok");
        int64_t rows = s.Db().QueryInt("SELECT count(*) FROM seo");
        EXPECT_GE(rows, committed);
        EXPECT_EQ(rows % 500, 0) << "a batch is all or nothing";
        // No gaps: the rows are exactly 1..rows.
        EXPECT_EQ(s.Db().QueryInt("SELECT max(value) FROM seo"), rows);
        EXPECT_EQ(s.Db().QueryInt("SELECT count(DISTINCT value) FROM seo"), rows);
    }
}

TEST(HistoryFaults, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    { HistoryStore create(path); }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // both start together
            int rc = 0;
            try {
                Messages msgs;
                HistoryFile f(path, msgs.Fn());
                std::string source = "writer" + std::to_string(w);
                for (int i = 0; i < 600 && rc == 0; ++i) {
                    HistoryBatch b;
                    for (int k = 0; k < 5; ++k)
                        b.seo.push_back(
                            Seo(kJan1 + i * 60 + k, "example.com", "baidu", 0, "1", source));
                    b.ping.push_back(Ping(kJan1 + i, source, 4, 1));
                    if (!f.Write(b))
                        rc = 2;
                    // One of them also rolls the day up while both still write into it:
                    // rows that come after the roll-up are merged into it.
                    if (w == 1 && i % 50 == 0 && !f.Run([](HistoryStore &s) {
                            MaintainHistory(s, kJan1 + 3 * 86400, kDefaultRawDays);
                        }))
                        rc = 3;
                }
                if (!msgs.list.empty())
                    rc = 4;
            } catch (...) {
                rc = 5;
            }
            _exit(rc);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]); // start
    for (pid_t pid : kids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    HistoryStore s(path);
    EXPECT_EQ(s.Db().QueryText("PRAGMA integrity_check"), "ok");
    for (const char *source : {"writer0", "writer1"}) {
        int64_t raw = 0;
        ForEachSeo(
            s, {"example.com", 0, "", {}},
            [&](const SeoObservation &o, std::optional<int64_t>) { raw += o.source == source; });
        EXPECT_EQ(raw, 3000) << source;
    }
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM ping"), 1200);
    // Each row is in the day's roll-up exactly once.
    auto day = SeoDaily(s, "example.com", 0, kJan1Day, kJan1Day + 1);
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].count, 6000);
    EXPECT_EQ(s.Db().QueryInt("SELECT sum(runs) FROM ping_daily"), 1200);
}

} // namespace
} // namespace norvex
