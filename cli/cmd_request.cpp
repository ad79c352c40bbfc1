// imr request FOLDER [--page N]: what the web side does to have a page
// built: a queue message to the image-resize daemon, then its wake-up.
#include <sys/wait.h>

#include <cerrno>
#include <climits>

#include "ImR.h"
#include "cli.h"
#include "places.h"
#include "common/paths.h"
#include "common/request.h"

namespace imr {
namespace {

// Everything that can be refused is checked before the queue is touched: an absolute folder, a
// message that fits, then request_refusal's answer. Only then is the message queued and the
// wake-up run, in that order, so that the message is already waiting when the daemon wakes. Bad
// input leaves run as a UsageError, a failed send or wake-up as a Failure.
const char kHelp[] =
    "usage: imr request FOLDER [--page N]\n"
    "\n"
    "Asks the image-resize daemon to build the thumbnails of FOLDER, page N\n"
    "first (default 1), as the photo pages do: a message with the folder and\n"
    "the page goes on the daemon's queue, then " IMR_PLACE_INIT_SCRIPT
    " notify\n"
    "wakes the daemon.  FOLDER must be an absolute path, since the daemon\n"
    "does not share this program's working directory.  A full queue is\n"
    "tried again for about a second.  Fails when there is no queue of\n"
    "root's (the daemon makes it when it starts), the queue stays full, or\n"
    "the wake-up fails.\n";

// The message as the daemon reads it: the record's text holds 1024 bytes,
// and the second number never travels.
constexpr int kMessageRoom = 1024;

// Reads status as a wait status. The -1 is set apart first, since the wait macros would take its
// bits for a real ending.
std::string wake_up_failure(int status) {
    if (status == -1) return "could not be run";
    if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status));
}

int run(const Args &args) {
    // The normalised spelling goes both into the message and through request_refusal, so the name
    // checked is the name sent.
    const std::string folder = folder_name(args.operands()[0]);
    const int page = args.integer("page", 1, 1, INT_MAX);
    if (folder.empty() || folder[0] != '/') throw UsageError("FOLDER must be an absolute path");
    char message[kMessageRoom];
    if (!ImR_Construct_MsgQueue_Message(folder.c_str(), page, 0, message, sizeof message))
        throw UsageError("FOLDER is too long for a queue message");
    if (const char *refusal = request_refusal(folder))
        throw UsageError("the image-resize daemon would not build " + escape(folder, Escape::line) + ": " + refusal);
    // errno has to be read before another call can change it; EAGAIN tells a full queue from an
    // absent one.
    if (send_request(message) != 0)
        throw Failure(errno == EAGAIN ? "the request could not be queued: the queue stayed full for a second"
                                      : "the request could not be queued: the image-resize daemon is not running "
                                        "(there is no queue of root's)");
    int status = ImR_Send_Notification();
    // The message is not taken back on this failure, so running the command again queues another.
    if (status != 0)
        throw Failure("the request is queued, but the wake-up " IMR_PLACE_INIT_SCRIPT " notify " +
                      wake_up_failure(status));
    return 0;
}

}  // namespace

const Command kRequest = {
    "request", "ask the image-resize daemon to build a folder", kHelp, {{"page", true}}, 1, 1, "FOLDER", run};

}  // namespace imr
