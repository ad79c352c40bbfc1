// The daemon's job list on its own, with times of the test's choosing:
// which job comes next, when the running one is stopped and for which,
// how requests merge, and that every folder's work comes round.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "daemon/schedule.h"

namespace {

using imrd::Clock;
using imrd::FolderId;
using imrd::Job;
using imrd::Schedule;
using namespace std::chrono_literals;

const Clock::time_point t0 = Clock::time_point() + 1000h;

// A request for page page_num of the folder with inode ino, named name.
Job request(ino_t ino, int page_num, const std::string &name = "") {
    auto page = std::make_shared<ImR_Page_Content>();
    page->page_num = page_num;
    return {FolderId{1, ino}, name.empty() ? "/share/F" + std::to_string(ino) : name, page, 0};
}

// What the job is, as "F<ino> page N" or "F<ino> walk".
std::string said(const Job &job) {
    return "F" + std::to_string(job.id.ino) +
           (job.parts == IMR_PASS_PAGE ? " page " + std::to_string(job.page->page_num) : " walk");
}

// Takes the next job at now; "" when none waits.
std::string next(Schedule &s, Clock::time_point now) {
    Job job;
    return s.next(&job, now) ? said(job) : "";
}

// Runs every job to its end, each taking a tenth of a second: the order.
std::vector<std::string> drain(Schedule &s, Clock::time_point now) {
    std::vector<std::string> order;
    for (std::string job; !(job = next(s, now)).empty(); now += 100ms) {
        order.push_back(job);
        s.end_running(now + 100ms);
    }
    return order;
}

std::string preempting(const Schedule &s, Clock::time_point now) {
    const Job *job = s.preempting(now);
    return job ? said(*job) : "";
}

TEST(Schedule, RequestsGiveAPageThenAWalkAndMerge) {
    struct Case {
        const char *name;
        std::vector<std::pair<Job, bool>> requests;  // with a page pass
        std::vector<std::string> order;
    } cases[] = {
        {"one request", {{request(1, 1), true}}, {"F1 page 1", "F1 walk"}},
        {"a built page: the walk alone", {{request(1, 1), false}}, {"F1 walk"}},
        {"the latest page of a folder", {{request(1, 1), true}, {request(1, 2), true}}, {"F1 page 2", "F1 walk"}},
        {"pages first, each folder once",
         {{request(1, 1), true}, {request(2, 1), true}, {request(1, 3), true}},
         {"F1 page 3", "F2 page 1", "F1 walk", "F2 walk"}},
        {"a second name of a folder is the folder",
         {{request(1, 1), true}, {request(1, 2, "/share/Link"), true}},
         {"F1 page 2", "F1 walk"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Schedule s;
        for (const auto &[job, with_page] : c.requests) s.add(job, with_page);
        EXPECT_EQ(drain(s, t0), c.order);
        EXPECT_TRUE(s.idle(FolderId{1, 1}));
    }
}

TEST(Schedule, WhatARequestAdds) {
    Schedule s;
    s.add(request(1, 1), true);
    EXPECT_TRUE(s.covers(FolderId{1, 1}, 1)) << "its page and walk wait";
    ASSERT_EQ(next(s, t0), "F1 page 1");
    EXPECT_TRUE(s.covers(FolderId{1, 1}, 1)) << "its page runs and its walk waits";
    EXPECT_FALSE(s.covers(FolderId{1, 1}, 2));
    EXPECT_FALSE(s.covers(FolderId{1, 2}, 1));
    s.add(request(1, 1, "/share/Other name"), true);
    s.end_running(t0 + 1s);
    Job walk;
    ASSERT_TRUE(s.next(&walk, t0 + 1s));
    EXPECT_EQ(said(walk), "F1 walk") << "no second page for the page that ran";
    EXPECT_EQ(walk.folder, "/share/Other name") << "the walk takes the latest name";
    EXPECT_TRUE(s.covers(FolderId{1, 1}, 1));
    s.add(request(1, 2), true);  // another page while the walk runs
    s.end_running(t0 + 2s);
    EXPECT_EQ(drain(s, t0 + 2s), (std::vector<std::string>{"F1 page 2"})) << "the walk had ended";
    EXPECT_EQ(s.count(FolderId{1, 1}, 5, false), 5);
    EXPECT_EQ(s.count(FolderId{1, 1}, 2, true), 7) << "summed over its passes";
    EXPECT_EQ(s.count(FolderId{1, 1}, 1, true), 1) << "and forgotten once settled";
}

TEST(Schedule, WhenTheRunningJobIsStoppedAndForWhat) {
    struct Case {
        const char *name;
        std::vector<std::pair<Job, bool>> before;  // requests, the first of which runs
        std::vector<std::pair<Job, bool>> after;   // requests once it runs
        Clock::duration ran;
        std::string stops_for;  // "": it goes on
    } cases[] = {
        {"a walk, for a page, after the least run",
         {{request(1, 1), false}},
         {{request(2, 1), true}},
         100ms,
         "F2 page 1"},
        {"a walk, not before", {{request(1, 1), false}}, {{request(2, 1), true}}, 99ms, ""},
        {"a walk, for its own folder's other page",
         {{request(1, 1), false}},
         {{request(1, 2), true}},
         100ms,
         "F1 page 2"},
        {"a walk, for the next walk after its slice",
         {{request(1, 1), false}, {request(2, 1), false}},
         {},
         5s,
         "F2 walk"},
        {"a walk, alone, whatever it ran", {{request(1, 1), false}}, {}, 1h, ""},
        {"a page, for another folder's page with less page time",
         {{request(1, 1), true}},
         {{request(2, 1), true}},
         251ms,
         "F2 page 1"},
        {"a page, not while the other is less than 250 ms behind",
         {{request(1, 1), true}},
         {{request(2, 1), true}},
         250ms,
         ""},
        {"a page, never for its own folder's page", {{request(1, 1), true}}, {{request(1, 2), true}}, 1h, ""},
        {"a page, never for a walk", {{request(1, 1), true}, {request(2, 1), false}}, {}, 1h, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Schedule s;
        for (const auto &[job, with_page] : c.before) s.add(job, with_page);
        ASSERT_NE(next(s, t0), "");
        for (const auto &[job, with_page] : c.after) s.add(job, with_page);
        EXPECT_EQ(preempting(s, t0 + c.ran), c.stops_for);
    }
}

// A folder that has had pages for a while: a folder new to the builders
// stops its page after the least run.
TEST(Schedule, PagesOfABusyFolderStopSoonForANewOne) {
    Schedule s;
    s.add(request(1, 1), true);
    ASSERT_EQ(next(s, t0), "F1 page 1");
    s.end_running(t0 + 1500ms);
    s.add(request(1, 2), true);
    ASSERT_EQ(next(s, t0 + 1500ms), "F1 page 2");
    s.add(request(2, 1), true);
    EXPECT_EQ(preempting(s, t0 + 1599ms), "");
    EXPECT_EQ(preempting(s, t0 + 1600ms), "F2 page 1");
}

// The job a stopped one was stopped for comes next, and the stopped one
// goes back at the end of its line.
TEST(Schedule, StoppedJobGoesBackBehindWhatItStoppedFor) {
    Schedule s;
    s.add(request(1, 1), false);
    s.add(request(2, 1), false);
    ASSERT_EQ(next(s, t0), "F1 walk");
    s.add(request(3, 1), true);
    s.add(request(4, 1), true);
    s.end_running(t0);  // F1's walk ran to its end: F3's page, F4's page, F2, F3, F4 walk
    ASSERT_EQ(next(s, t0), "F3 page 1");
    s.end_running(t0 + 1s);  // F3 has had a second of pages
    s.add(request(3, 2), true);
    ASSERT_EQ(next(s, t0 + 1s), "F4 page 1") << "less page time first, whatever the order";
    s.end_running(t0 + 1100ms);
    ASSERT_EQ(next(s, t0 + 1100ms), "F3 page 2");
    s.end_running(t0 + 2500ms);
    s.add(request(5, 1), true);
    EXPECT_EQ(next(s, t0 + 2500ms), "F2 walk") << "pages have had the builders for 2 s: a walk's turn";
    s.end_running(t0 + 3s);
    EXPECT_EQ(drain(s, t0 + 3s), (std::vector<std::string>{"F5 page 1", "F3 walk", "F4 walk", "F5 walk"}));
}

TEST(Schedule, PreemptedJobsComeRound) {
    Schedule s;
    s.add(request(1, 1), false);
    ASSERT_EQ(next(s, t0), "F1 walk");
    s.add(request(2, 1), true);
    const Job *page = s.preempting(t0 + 100ms);
    ASSERT_NE(page, nullptr);
    s.stop_running_for(page, t0 + 100ms);
    EXPECT_EQ(s.running(), nullptr);
    EXPECT_EQ(drain(s, t0 + 100ms), (std::vector<std::string>{"F2 page 1", "F2 walk"}))
        << "nothing of F1 while its stopped walk finishes its photos";
    s.drained(FolderId{1, 1});
    EXPECT_EQ(drain(s, t0 + 1s), (std::vector<std::string>{"F1 walk"})) << "then the rest of it";
}

// Pages keep coming (another user asks for hers again and again): walks
// still get their turn once pages have had the builders for 2 s, and a
// folder asked for later is served before hers.
TEST(Schedule, PagesCannotStarveWalksOrOtherFolders) {
    Schedule s;
    s.add(request(9, 1), false);  // another folder's walk waits
    Clock::time_point now = t0;
    std::vector<std::string> order;
    for (int i = 0; i < 30; ++i) {
        s.add(request(1, 1 + i % 2), true);  // hers, by turns
        if (i == 10) s.add(request(5, 1), true);
        order.push_back(next(s, now));
        now += 300ms;
        s.end_running(now);
    }
    auto first = [&](const std::string &job) { return std::find(order.begin(), order.end(), job) - order.begin(); };
    EXPECT_LT(first("F9 walk"), 10) << "the walk had its turn";
    EXPECT_EQ(first("F5 page 1"), 10) << "the later folder's page came at once";
}

TEST(Schedule, PageTimeIsForgottenAfterAMinute) {
    Schedule s;
    s.add(request(1, 1), true);
    ASSERT_EQ(next(s, t0), "F1 page 1");
    s.end_running(t0 + 10s);
    s.drop(FolderId{1, 1});
    s.add(request(2, 1), true);
    s.add(request(1, 2), true);
    EXPECT_EQ(next(s, t0 + 20s), "F2 page 1") << "F1 has had ten seconds of pages";
    s.end_running(t0 + 20s);
    s.drop(FolderId{1, 1});
    s.drop(FolderId{1, 2});
    s.add(request(1, 3), true);
    s.add(request(2, 2), true);
    EXPECT_EQ(next(s, t0 + 2min), "F1 page 3") << "a minute later, as anew: the oldest first";
}

// While a stopped pass of a folder finishes its photos, no job of the
// folder is taken, nor does anything stop for one: what comes next is of
// another folder, and peek names the very job next takes.
TEST(Schedule, NothingOfAFolderWhoseStoppedPassStillFinishes) {
    Schedule s;
    s.add(request(1, 1), true);
    ASSERT_EQ(next(s, t0), "F1 page 1");
    s.end_running(t0 + 1500ms);  // F1 has had 1.5 s of pages
    s.add(request(2, 1), true);
    s.add(request(1, 2), true);
    ASSERT_EQ(next(s, t0 + 1500ms), "F2 page 1");
    s.add(request(3, 1), true);
    const Job *stop_for = s.preempting(t0 + 2600ms);
    ASSERT_NE(stop_for, nullptr);
    ASSERT_EQ(said(*stop_for), "F3 page 1");
    s.stop_running_for(stop_for, t0 + 2600ms);  // F2's pass drains
    ASSERT_EQ(next(s, t0 + 2600ms), "F3 page 1");
    EXPECT_EQ(preempting(s, t0 + 10s), "F1 page 2") << "F1 is behind in page time; F2 drains";
    s.end_running(t0 + 2700ms);
    const Job *peeked = s.peek(t0 + 2700ms);
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(said(*peeked), "F1 walk") << "pages have had 2 s; F2's walk waits for its pass";
    EXPECT_EQ(next(s, t0 + 2700ms), said(*peeked));
    s.end_running(t0 + 3s);
    EXPECT_EQ(next(s, t0 + 3s), "F1 page 2") << "F2 has less page time but drains";
    s.end_running(t0 + 4s);
    s.drained(FolderId{1, 2});
    EXPECT_EQ(drain(s, t0 + 4s), (std::vector<std::string>{"F2 page 1", "F2 walk", "F3 walk"}));
}

// Page time is that of the last minute: a folder that has had pages for a
// long while, but little of late, is not behind one that has had more of
// late.
TEST(Schedule, PageTimeIsOfTheLastMinute) {
    Schedule s;
    Clock::time_point now = t0;
    for (int i = 0; i < 10; ++i, now += 10s) {  // F1: 3 s of pages every 10 s
        s.add(request(1, 1 + i % 2), true);
        ASSERT_EQ(next(s, now), "F1 page " + std::to_string(1 + i % 2));
        s.end_running(now + 3s);
    }
    s.add(request(2, 1), true);
    ASSERT_EQ(next(s, now), "F2 page 1");
    s.add(request(1, 1), true);
    // F1 has had 30 s of pages: 15 s of them in the minute up to 12 s
    // into F2's page, 12 s in the minute up to 14 s into it
    EXPECT_EQ(preempting(s, now + 12s), "");
    EXPECT_EQ(preempting(s, now + 14s), "F1 page 1");
}

TEST(Schedule, DropForgetsAFolder) {
    Schedule s;
    s.add(request(1, 1), true);
    s.add(request(2, 1), true);
    s.count(FolderId{1, 1}, 4, false);
    s.drop(FolderId{1, 1});
    EXPECT_TRUE(s.idle(FolderId{1, 1}));
    EXPECT_EQ(s.count(FolderId{1, 1}, 0, true), 0);
    EXPECT_EQ(drain(s, t0), (std::vector<std::string>{"F2 page 1", "F2 walk"}));
}

}  // namespace
