// Placeholders and failure events shared by the engines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "include/ImR.h"
#include "store/store.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::read_file;

// Inside these tests the bare name BuildFailure means this fixture, so the enum has to be written
// imr::BuildFailure.
class BuildFailure : public sandbox::Test {};

TEST_F(BuildFailure, PlaceholderBySize) {
    // The cases sit on both sides of each limit: 800 and up take the s800 picture, 101 to 799 the
    // default one, and everything from 100 down, zero and negative sizes included, the s100
    // picture.
    struct Case {
        int size;
        const char *file;
    } cases[] = {{800, "s800photo.png"}, {900, "s800photo.png"}, {799, "defaultphoto.png"}, {101, "defaultphoto.png"},
                 {100, "s100photo.png"}, {0, "s100photo.png"},   {-5, "s100photo.png"}};
    for (const Case &c : cases)
        EXPECT_EQ(imr::placeholder_for(c.size), std::string("/home/httpd/v3_menu/pic/") + c.file) << c.size;
}

TEST_F(BuildFailure, MessagesNameThePhoto) {
    struct Case {
        imr::BuildFailure failure;
        const char *message;
    } cases[] = {
        {imr::BuildFailure::kOpen, "ImR_all: Generate /share/P/a b.jpg failed. (Unable to open image file.)"},
        {imr::BuildFailure::kFormat, "ImR_all: Generate /share/P/a b.jpg failed. (Invalid image format.)"},
        {imr::BuildFailure::kCreate, "ImR_all: Generate /share/P/a b.jpg failed. (Unable to create thumbnail.)"},
    };
    for (const Case &c : cases) imr::log_failure(c.failure, "/share/P/a b.jpg");
    std::vector<std::string> events = sandbox::events();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i], cases[i].message);
}

TEST_F(BuildFailure, LongMessageIsCutTo1023Bytes) {
    std::string photo(2000, 'p');
    imr::log_failure(imr::BuildFailure::kOpen, photo.c_str());
    std::vector<std::string> events = sandbox::events();
    ASSERT_EQ(events.size(), 1u);
    // The text before the name takes 18 bytes, so 1005 of the 2000 p's remain and the reason at
    // the end is lost.
    EXPECT_EQ(events[0], ("ImR_all: Generate " + photo).substr(0, 1023));
}

TEST_F(BuildFailure, StepsWithAndWithoutLog) {
    sandbox::write_file("/share/photo.jpg", "photo");
    // Access and modification time differ, so that swapping them on the way to the thumbnail would
    // show.
    struct utimbuf old_times = {1000000, 2000000};
    utime("/share/photo.jpg", &old_times);
    for (int log : {0, 1}) {
        // Written anew for each round, or the second would start from the placeholder that the
        // first one left. Old bytes remaining behind the new content would fail the comparison
        // below.
        sandbox::write_file("/share/thumb.jpg", "an older, longer thumbnail");
        EXPECT_EQ(imr::fail_thumbnail(imr::BuildFailure::kCreate, imr::placeholder_for(800), "/share/thumb.jpg", log,
                                      "/share/photo.jpg"),
                  -1);
        struct stat st;
        ASSERT_EQ(stat("/share/thumb.jpg", &st), 0);
        EXPECT_EQ(st.st_mtime, 2000000);
        // The times are checked before the content because reading the file may move its access
        // time.
        EXPECT_EQ(st.st_atime, 1000000);
        EXPECT_EQ(read_file("/share/thumb.jpg"), sandbox::kPlaceholder800);
        EXPECT_EQ(sandbox::events().size(), static_cast<size_t>(log));
    }
}

// A thumbnail is told to be a placeholder by its bytes alone: any of the
// three pictures, whatever the file's name, offset or size of read.
TEST_F(BuildFailure, PlaceholderToldByItsBytes) {
    const std::string large(20000, 'p');  // more than one read's worth
    sandbox::write_file(sandbox::kPicDefault, large);
    // As long as the picture and equal to it up to the last byte, so neither the size nor the
    // first block is enough to tell them apart.
    const std::string last_differs = large.substr(0, large.size() - 1) + "q";
    struct Case {
        std::string content;
        int expected;
    } cases[] = {
        {sandbox::kPlaceholder100, 1},
        {sandbox::kPlaceholder800, 1},
        {large, 1},
        {last_differs, 0},
        {large + "p", 0},
        {large.substr(0, 8192), 0},
        {"", 0},
        {"a real thumbnail", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.substr(0, 20) + " (" + std::to_string(c.content.size()) + " bytes)");
        sandbox::write_file("/share/thumb.jpg", c.content);
        int fd = open("/share/thumb.jpg", O_RDONLY);
        ASSERT_GE(fd, 0);
        // An offset other than zero shows two things at once: the comparison still covers the file
        // from its first byte, and the caller's position is put back.
        ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
        EXPECT_EQ(ImR_Is_Placeholder(fd), c.expected);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3) << "offset kept";
        close(fd);
    }
    EXPECT_EQ(ImR_Is_Placeholder(-1), 0);
    ASSERT_EQ(mkfifo("/share/fifo", 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer that never comes.
    int fifo = open("/share/fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    EXPECT_EQ(ImR_Is_Placeholder(fifo), 0) << "a FIFO is no picture";
    close(fifo);
    // With all three pictures gone, an empty read must not pass for a match with a picture that
    // cannot be opened.
    std::remove(sandbox::kPic100);
    std::remove(sandbox::kPic800);
    std::remove(sandbox::kPicDefault);
    int fd = open("/dev/null", O_RDONLY);
    EXPECT_EQ(ImR_Is_Placeholder(fd), 0) << "no pictures to compare with";
    close(fd);
}

}  // namespace
