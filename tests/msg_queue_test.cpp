// The daemon's queue and its wake-up, in the sandbox's own IPC namespace:
// key 7843 and /etc/init.d/ImRd.sh belong to the test.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::string_literals;

// Must equal the key the queue functions use, as the tests look the queue up on their own through
// it.
constexpr key_t kKey = 7843;
// Fills buffers and records before a call, so that any byte the call did
// not write shows.
constexpr char kUntouched = '\x7f';

// With a one-digit number this makes a 16-byte message: 13 for the path, 1 for the digit and a NUL
// after each. The byte counts of 16 below rest on that.
const std::string kPhotos = "/share/Photos";  // 13 bytes

std::string untouched(size_t n) { return std::string(n, kUntouched); }

// ---- Building a message ---------------------------------------------------

TEST(QueueMessage, Layout) {
    struct Case {
        const char *name;
        std::string path;
        // The function is told buf_len while the real buffer has 64 bytes, so a write past the
        // stated length lands in filler and is seen.
        int first, second, buf_len;
        // The s suffix keeps the embedded NULs. The pieces stay separate literals because "\0"
        // directly followed by a digit would be read as one octal escape. Even the message for an
        // empty path holds three NULs, so an empty string can stand for a refusal.
        std::string built;  // empty: refused
        // Offset of the second number, which the function returns a pointer to. For the 13-byte
        // path it is 13 + 1 + 1 + 1 = 16; the whole message then needs 3 more bytes for "-1" and
        // its NUL, 19 in all, and 18 is refused.
        long second_at;
    } cases[] = {
        {"13-byte path", kPhotos, 2, -1, 19,
         "/share/Photos\0"
         "2\0"
         "-1\0"s,
         16},
        {"one byte short", kPhotos, 2, -1, 18, "", 0},
        {"empty path", "", 7, 0, 5,
         "\0"
         "7\0"
         "0\0"s,
         3},
        {"path as long as buf", "0123456789", 0, 0, 10, "", 0},
        {"path and room", "0123456789", 0, 0, 15,
         "0123456789\0"
         "0\0"
         "0\0"s,
         13},
        {"widest numbers", "/a", INT_MIN, INT_MAX, 26,
         "/a\0"
         "-2147483648\0"
         "2147483647\0"s,
         15},
        {"widest numbers, short", "/a", INT_MIN, INT_MAX, 25, "", 0},
        {"no room", "/a", 1, 1, 0, "", 0},
        {"negative length", "/a", 1, 1, -1, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[64];
        memset(buf, kUntouched, sizeof buf);
        char *second = ImR_Construct_MsgQueue_Message(c.path.c_str(), c.first, c.second, buf, c.buf_len);
        if (c.built.empty()) {
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(std::string(buf, sizeof buf), untouched(sizeof buf)) << "a refused message writes nothing";
            continue;
        }
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second - buf, c.second_at);
        EXPECT_EQ(std::string(buf, c.built.size()), c.built);
        EXPECT_EQ(buf[c.built.size()], kUntouched) << "nothing past the last NUL";
    }
}

// ---- The queue ------------------------------------------------------------

class MsgQueue : public sandbox::Test {
  protected:
    struct Received {
        int result;
        ImR_MsgQueue_Record record;
        // The record's text up to n bytes; the rest must be untouched.
        std::string text(size_t n) const { return std::string(record.mtext, n); }
        // Pairs with text(n): the two split the record's text at n, so a test can show both what
        // arrived and that nothing was written behind it.
        std::string rest(size_t n) const { return std::string(record.mtext + n, sizeof record.mtext - n); }
    };

    // Creates the queue as the daemon does (the msgget line is checked on its own).
    static int create_queue() {
        // Init prints its msgget line to standard error. The capture swallows it here, and because
        // captures of one stream cannot nest, a caller must not be capturing standard error
        // itself.
        int qid = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ImR_Init_MsgQueue(&qid), 0);
        testing::internal::GetCapturedStderr();
        return qid;
    }

    // Builds the queue message for path and the two numbers and sends it.
    static int send(const std::string &path, int first, int second = 0) {
        // Twice the size of the record's text, so that a message too long for the queue is still
        // built and it is the send that refuses it.
        char buf[2048];
        EXPECT_NE(ImR_Construct_MsgQueue_Message(path.c_str(), first, second, buf, sizeof buf), nullptr);
        testing::internal::CaptureStderr();
        // Some tests read errno after this helper returns, so any step added behind this call must
        // leave errno alone.
        int result = ImR_Send_MsgQueue_Message(buf);
        testing::internal::GetCapturedStderr();
        return result;
    }

    static Received receive(int qid) {
        Received received;
        // Covers the type field as well as the text, so a receive that takes nothing can be seen
        // to leave both as they were.
        memset(&received.record, kUntouched, sizeof received.record);
        received.result = ImR_Get_MsgQueue_Message(qid, &received.record);
        return received;
    }

    static msqid_ds status(int qid) {
        msqid_ds ds = {};
        EXPECT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
        return ds;
    }

    // Without IPC_CREAT the lookup makes nothing. An error other than ENOENT, such as missing
    // permission, still means that there is a queue.
    static bool queue_exists() { return msgget(kKey, 0) >= 0 || errno != ENOENT; }
};

TEST_F(MsgQueue, InitCreatesTheSharedQueueOnce) {
    int qid = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Init_MsgQueue(&qid), 0);
    // 950 is the decimal form of octal 01666, which is IPC_CREAT together with mode 0666.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nmsgget: Calling msgget(7843,950)\n");
    ASSERT_GE(qid, 0);
    EXPECT_EQ(msgget(kKey, 0), qid);
    msqid_ds ds = status(qid);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0666u) << "every user sends and receives";
    EXPECT_EQ(create_queue(), qid) << "a second init opens the same queue";
}

TEST_F(MsgQueue, SendingNeverCreatesTheQueue) {
    char buf[32];
    ASSERT_NE(ImR_Construct_MsgQueue_Message(kPhotos.c_str(), 2, -1, buf, sizeof buf), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Send_MsgQueue_Message(buf), -1);
    // The path is reported before the outcome is known: the same line appears whether the send
    // fails, as here, or succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ImR_Send_MsgQueue_Message: /share/Photos\n");
    EXPECT_FALSE(queue_exists());
}

TEST_F(MsgQueue, OnlyThePathAndFirstNumberTravel) {
    int qid = create_queue();
    char buf[32];
    ASSERT_NE(ImR_Construct_MsgQueue_Message(kPhotos.c_str(), 2, -1, buf, sizeof buf), nullptr);
    // Stays open across the send and the receive, while standard error is captured separately for
    // each of them.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Send_MsgQueue_Message(buf), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ImR_Send_MsgQueue_Message: /share/Photos\n");
    msqid_ds ds = status(qid);
    EXPECT_EQ(ds.msg_qnum, 1u);
    // The sender stops after the first number's NUL: 14 bytes for the path and 2 for "2". The "-1"
    // that was built behind it is not counted.
    EXPECT_EQ(ds.msg_cbytes, 16u);
    testing::internal::CaptureStderr();
    Received got = receive(qid);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "receiving prints nothing";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing goes to standard output";
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(got.record.mtype, 1);
    EXPECT_EQ(got.text(16),
              "/share/Photos\0"
              "2\0"s);
    EXPECT_EQ(got.rest(16), untouched(sizeof got.record.mtext - 16)) << "no trace of the second number";
}

TEST_F(MsgQueue, RoundTrips) {
    // 1021 + 1 + 1 + 1 is exactly 1024. One more path byte, or the two-digit number 10, makes 1025
    // and is refused.
    const std::string longest(1021, 'p');  // with "0" and two NULs: the record's 1024 bytes
    struct Case {
        const char *name;
        std::string path;
        int first;
        std::string travels;  // empty: refused by the sender
    } cases[] = {
        {"empty path", "", 7,
         "\0"
         "7\0"s},
        {"negative number", "/share/a b/'c'", INT_MIN,
         "/share/a b/'c'\0"
         "-2147483648\0"s},
        {"fills the record", longest, 0,
         longest + "\0"
                   "0\0"s},
        {"one byte over", longest + "p", 0, ""},
        {"over by the number", longest, 10, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int qid = create_queue();
        if (c.travels.empty()) {
            EXPECT_EQ(send(c.path, c.first, 1), -1);
            EXPECT_EQ(status(qid).msg_qnum, 0u);
        } else {
            // The second number is 1 in each case and shows up in none of the expected texts.
            EXPECT_EQ(send(c.path, c.first, 1), 0);
            EXPECT_EQ(status(qid).msg_cbytes, c.travels.size());
            Received got = receive(qid);
            ASSERT_EQ(got.result, 0);
            EXPECT_EQ(got.text(c.travels.size()), c.travels);
        }
        // A result of 1 means an empty queue, which is different from the -1 of a failure.
        EXPECT_EQ(receive(qid).result, 1);
        // The next round starts on a fresh queue, so its counts do not depend on this one.
        EXPECT_EQ(ImR_Remove_MsgQueue(qid), 0);
    }
}

TEST_F(MsgQueue, ReceivedInTheOrderSent) {
    int qid = create_queue();
    ASSERT_EQ(send("/share/A", 1), 0);
    ASSERT_EQ(send("/share/B", 2), 0);
    // 8 bytes of path, 1 digit and 2 NULs make 11.
    EXPECT_EQ(receive(qid).text(11),
              "/share/A\0"
              "1\0"s);
    EXPECT_EQ(receive(qid).text(11),
              "/share/B\0"
              "2\0"s);
    EXPECT_EQ(receive(qid).result, 1);
}

TEST_F(MsgQueue, NothingOfTypeOneWaiting) {
    int qid = create_queue();
    Received got = receive(qid);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.rest(0), untouched(sizeof got.record.mtext));
    // A System V message is a long type followed by the text. The size given to msgsnd counts the
    // text alone, here "x" and its NUL.
    struct {
        long mtype;
        char mtext[4];
    } other = {2, "x"};
    ASSERT_EQ(msgsnd(qid, &other, 2, IPC_NOWAIT), 0);
    EXPECT_EQ(receive(qid).result, 1) << "a message of another type is not the daemon's";
    EXPECT_EQ(status(qid).msg_qnum, 1u) << "and stays on the queue";
}

TEST_F(MsgQueue, RemovedQueue) {
    int qid = create_queue();
    ASSERT_EQ(send(kPhotos, 2), 0);
    EXPECT_EQ(ImR_Remove_MsgQueue(qid), 0);
    EXPECT_FALSE(queue_exists());
    // A queue that is gone gives -1 and not the 1 of an empty one, so a reader can tell when to
    // stop waiting for more.
    EXPECT_EQ(receive(qid).result, -1);
    EXPECT_EQ(ImR_Remove_MsgQueue(qid), -1);
    EXPECT_EQ(send(kPhotos, 2), -1);
    EXPECT_FALSE(queue_exists()) << "sending after the removal does not bring the queue back";
}

TEST_F(MsgQueue, FullQueueFailsTheSendAtOnce) {
    int qid = create_queue();
    msqid_ds ds = status(qid);
    ds.msg_qbytes = 16;  // room for one message of kPhotos and one digit
    // The limit applies to the bytes waiting on the queue. The first message fills all 16, so the
    // second would need 32 and is turned away without blocking.
    ASSERT_EQ(msgctl(qid, IPC_SET, &ds), 0);
    EXPECT_EQ(send(kPhotos, 2), 0);
    EXPECT_EQ(send(kPhotos, 3), -1);
    EXPECT_EQ(errno, EAGAIN) << "full: worth another try";
    EXPECT_EQ(status(qid).msg_qnum, 1u);
}

// Whoever makes the queue first owns it and could read every request off
// it.  A request goes only to a queue of root's; the daemon's side removes
// any other and makes its own.
TEST_F(MsgQueue, QueueMadeFirstByAnotherUser) {
    // IPC_EXCL makes the call fail if the queue exists already, so an exit status of 0 proves that
    // the other user created it.
    int made = sandbox::run_as_user([] { _exit(msgget(kKey, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 1); });
    ASSERT_EQ(made, 0);
    int theirs = msgget(kKey, 0);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(send(kPhotos, 2), -1);
    EXPECT_EQ(errno, ENOENT) << "as if there were no daemon";
    EXPECT_EQ(status(theirs).msg_qnum, 0u) << "nothing for her to read";

    int qid = -1;
    // Claim returns 1 when it had to make a queue and 0 when it kept the one it found.
    EXPECT_EQ(ImR_Claim_MsgQueue(&qid), 1) << "hers removed, ours made";
    ASSERT_GE(qid, 0);
    EXPECT_NE(qid, theirs);
    EXPECT_EQ(msgctl(theirs, IPC_STAT, nullptr), -1) << "hers is gone";
    msqid_ds ds = status(qid);
    EXPECT_EQ(ds.msg_perm.uid, 0u);
    // The creator is checked beside the owner, because IPC_SET can change the owner but not the
    // creator: a queue merely handed over to root would still show who made it.
    EXPECT_EQ(ds.msg_perm.cuid, 0u);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0666u);
    EXPECT_EQ(send(kPhotos, 2), 0);
    int again = -1;
    EXPECT_EQ(ImR_Claim_MsgQueue(&again), 0) << "our own is kept";
    EXPECT_EQ(again, qid);
    EXPECT_EQ(status(qid).msg_qnum, 1u) << "with what waits on it";
    EXPECT_EQ(ImR_Claim_MsgQueue(nullptr), -1);
}

// A queue of root's that another mode was given, or that root handed to
// another user, is not the daemon's either.
TEST_F(MsgQueue, ClaimRemakesAQueueOfAnotherModeOrOwner) {
    struct Case {
        const char *name;
        unsigned mode, uid;
    } cases[] = {{"open to nobody but root", 0600, 0}, {"handed to another user", 0666, sandbox::kUser}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made by root with the right mode, then spoiled in one respect through IPC_SET, so each
        // round differs from an acceptable queue in its mode or its owner alone.
        int old = msgget(kKey, IPC_CREAT | 0666);
        ASSERT_GE(old, 0);
        msqid_ds ds = status(old);
        ds.msg_perm.mode = static_cast<unsigned short>(c.mode);
        ds.msg_perm.uid = c.uid;
        ASSERT_EQ(msgctl(old, IPC_SET, &ds), 0);
        // Only the case with another owner is tested on the sending side; what a sender does with
        // root's queue of mode 0600 is left open here.
        if (c.uid != 0) {
            EXPECT_EQ(send(kPhotos, 2), -1) << "not root's";
        }
        int qid = -1;
        EXPECT_EQ(ImR_Claim_MsgQueue(&qid), 1);
        EXPECT_NE(qid, old);
        EXPECT_EQ(status(qid).msg_perm.mode & 0777, 0666u);
        EXPECT_EQ(ImR_Remove_MsgQueue(qid), 0);
    }
}

TEST_F(MsgQueue, WaitTakesAMessageOnceItComes) {
    int qid = create_queue();
    ASSERT_EQ(send(kPhotos, 2), 0);
    ImR_MsgQueue_Record record;
    int length = 0;
    EXPECT_EQ(ImR_Wait_MsgQueue_Message(qid, &record, &length), 0) << "one that waits already";
    EXPECT_EQ(std::string(record.mtext, static_cast<size_t>(length)),
              "/share/Photos\0"
              "2\0"s);
    int sender = sandbox::run_in_child([] {
        // The forked process sends on its own while its parent returns at once, so this test can
        // enter the wait below. The 100 ms delay lets the wait begin before the message comes.
        if (fork() == 0) {
            usleep(100 * 1000);
            _exit(send(kPhotos, 3) == 0 ? 0 : 1);
        }
    });
    ASSERT_EQ(sender, 0);
    EXPECT_EQ(ImR_Wait_MsgQueue_Message(qid, &record, &length), 0) << "one sent while it waits";
    EXPECT_EQ(std::string(record.mtext, static_cast<size_t>(length)),
              "/share/Photos\0"
              "3\0"s);
    ASSERT_EQ(ImR_Remove_MsgQueue(qid), 0);
    EXPECT_EQ(ImR_Wait_MsgQueue_Message(qid, &record, &length), -1) << "no queue: no wait";
}

// Anyone may write to the queue: a message too long for the record is taken
// off and dropped, and the next message still comes through.
TEST_F(MsgQueue, OverLongMessageIsDropped) {
    // 1024 bytes is the most the record holds; one byte more already turns the result into -1.
    struct Case {
        size_t size;
        int result;
    } cases[] = {{1024, 0}, {1025, -1}, {4000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        int qid = create_queue();
        struct {
            long mtype;
            char mtext[4000];
        } raw;
        raw.mtype = 1;
        memset(raw.mtext, 'x', sizeof raw.mtext);
        ASSERT_EQ(msgsnd(qid, &raw, c.size, IPC_NOWAIT), 0);
        // Queued behind the raw message to show that an oversized one does not stay at the head
        // and block what follows.
        ASSERT_EQ(send("/share/next", 3), 0);
        Received got = receive(qid);
        EXPECT_EQ(got.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(got.text(c.size), std::string(c.size, 'x'));
        } else {
            EXPECT_EQ(got.rest(0), untouched(sizeof got.record.mtext)) << "the record is not filled";
        }
        got = receive(qid);
        ASSERT_EQ(got.result, 0);
        EXPECT_EQ(got.text(14),
                  "/share/next\0"
                  "3\0"s);
        EXPECT_EQ(receive(qid).result, 1);
        EXPECT_EQ(ImR_Remove_MsgQueue(qid), 0);
    }
}

// The reader that empties the queue: whatever waits is taken off, oldest
// first, and only a type-1 message that fits the record is a request.
TEST_F(MsgQueue, TakeTakesEveryTypeAndTellsARequest) {
    // A value that no message length can have, so it shows when the call leaves length alone.
    constexpr int kNoLength = -7;
    struct Case {
        const char *name;
        // The kernel accepts only types above 0, which leaves 0 free as the mark for sending
        // nothing.
        long type;    // 0: nothing is sent, else this and then a request
        size_t size;  // bytes of text sent
        // The results are 0 for a request, 1 for an empty queue, 2 for a message taken off that is
        // no request, and -1 for a failure. The length stops at one past the record: a text of
        // 4000 bytes is reported as 1025, enough to tell that it did not fit.
        int result, length;
        bool removed = false;  // the queue is gone before the call
    } cases[] = {
        {"request", 1, 16, 0, 16},
        {"empty request", 1, 0, 0, 0},
        {"request filling the record", 1, 1024, 0, 1024},
        {"another type", 2, 1024, 2, 1024},
        {"largest type", LONG_MAX, 3, 2, 3},
        {"one byte too long", 1, 1025, 2, 1025},
        {"far too long", 1, 4000, 2, 1025},
        {"far too long, another type", 9, 4000, 2, 1025},
        {"empty queue", 0, 0, 1, kNoLength},
        {"removed queue", 0, 0, -1, kNoLength, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int qid = create_queue();
        struct {
            long mtype;
            char mtext[4000];
        } raw;
        raw.mtype = c.type;
        // A running alphabet instead of one repeated letter, so that text copied from the wrong
        // offset would not match.
        for (size_t i = 0; i < sizeof raw.mtext; ++i) raw.mtext[i] = static_cast<char>('a' + i % 26);
        if (c.type) {
            ASSERT_EQ(msgsnd(qid, &raw, c.size, IPC_NOWAIT), 0);
        }
        if (c.removed) {
            ASSERT_EQ(ImR_Remove_MsgQueue(qid), 0);
        } else if (c.type) {
            ASSERT_EQ(send("/share/next", 3), 0);
        }

        ImR_MsgQueue_Record record;
        memset(&record, kUntouched, sizeof record);
        int length = kNoLength;
        EXPECT_EQ(ImR_Take_MsgQueue_Message(qid, &record, &length), c.result);
        EXPECT_EQ(length, c.length);
        std::string text(record.mtext, sizeof record.mtext);
        if (c.result == 0) {
            EXPECT_EQ(record.mtype, 1);
            EXPECT_EQ(text.substr(0, c.size), std::string(raw.mtext, c.size));
            EXPECT_EQ(text.substr(c.size), untouched(sizeof record.mtext - c.size)) << "nothing past the message";
        } else {
            // A discarded message still reports its type. With nothing taken, the field keeps its
            // filler, eight bytes of 0x7f.
            EXPECT_EQ(record.mtype, c.result == 2 ? c.type : 0x7f7f7f7f7f7f7f7f);
            EXPECT_EQ(text, untouched(sizeof record.mtext)) << "the text of a message not taken is not written";
        }
        // Neither case without a message has anything left to read. The queue of the empty case
        // stays, and the next case opens it again and removes it.
        if (!c.type) continue;
        EXPECT_EQ(status(qid).msg_qnum, 1u) << "only the request sent after it waits";
        // The length is optional: a null pointer for it does not stop the message from being
        // taken.
        EXPECT_EQ(ImR_Take_MsgQueue_Message(qid, &record, nullptr), 0) << "the next request comes through";
        EXPECT_EQ(std::string(record.mtext, 14),
                  "/share/next\0"
                  "3\0"s);
        EXPECT_EQ(ImR_Take_MsgQueue_Message(qid, &record, &length), 1);
        EXPECT_EQ(ImR_Remove_MsgQueue(qid), 0);
    }
}

TEST_F(MsgQueue, TakeWithoutARecordTakesNothing) {
    int qid = create_queue();
    ASSERT_EQ(send(kPhotos, 2), 0);
    int length = -7;
    // The missing record is refused before anything comes off the queue, so the request is still
    // there for a proper call.
    EXPECT_EQ(ImR_Take_MsgQueue_Message(qid, nullptr, &length), -1);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(status(qid).msg_qnum, 1u);
}

// ---- The wake-up ----------------------------------------------------------

class Notification : public sandbox::Test {};

TEST_F(Notification, RunsTheInitScriptAndReturnsItsStatus) {
    const char *script = "/etc/init.d/ImRd.sh";
    const char *calls = "/var/run/ImRd.calls";
    struct Case {
        // The status has the form that wait gives, with the exit code in the high byte: 3 becomes
        // 3 * 256 = 768.
        int exit_code, status;
    } cases[] = {{0, 0}, {3, 768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exit_code);
        // The script appends to this file, so a leftover from the round before would show as a
        // second call.
        unlink(calls);
        // The script notes the number of its arguments and then each one on a line, so "1" and
        // "notify" prove a single argument.
        sandbox::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> "s + calls + "\nexit " +
                                        std::to_string(c.exit_code) + "\n");
        ASSERT_EQ(chmod(script, 0755), 0);
        EXPECT_EQ(ImR_Send_Notification(), c.status);
        EXPECT_EQ(sandbox::read_file(calls), "1\nnotify\n");
    }
    // Without any execute bit not even root can run the script. The result is 126 in the high
    // byte, the shell's code for a command found but not runnable; 127 below is its code for one
    // not found.
    ASSERT_EQ(chmod(script, 0644), 0);
    EXPECT_EQ(ImR_Send_Notification(), 126 << 8) << "a script that may not run";
    ASSERT_EQ(unlink(script), 0);
    EXPECT_EQ(ImR_Send_Notification(), 127 << 8) << "no script";
}

}  // namespace
