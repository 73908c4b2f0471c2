/*
 * Runs one blocking HTTP(S) GET through libcurl's multi interface, so another thread can break the
 * wait. fetch drives the transfer in a perform-and-poll loop, streams the body through writeBody
 * into a capped buffer, and maps how the loop ended onto a Result kind. stop sets a flag under the
 * mutex and wakes the poll through the multi handle that fetch publishes while it runs.
 */
#include "ui/update/HttpDocumentFetch.h"

#include "ui/update/PluginVersion.h"

#include <curl/curl.h>

namespace cmn
{
namespace
{
struct BodySink
{
    juce::MemoryBlock* body;
    size_t maxBytes;
    bool overflow = false;
};

size_t writeBody (char* data, size_t size, size_t count, void* userData)
{
    auto& sink = *static_cast<BodySink*> (userData);
    const auto bytes = size * count;

    // With the default 64 KiB cap: 65000 bytes held plus a 1000-byte chunk make 66000 > 65536, so
    // the chunk is not kept. Returning fewer bytes than given makes libcurl fail the transfer with
    // a write error, which fetch then reports as tooLarge.
    if (sink.body->getSize() + bytes > sink.maxBytes)
    {
        sink.overflow = true;
        return 0; // aborts the transfer
    }

    sink.body->append (data, bytes);
    return bytes;
}
} // namespace

void HttpDocumentFetch::stop()
{
    const std::lock_guard<std::mutex> l (lock);
    stopRequested = true;

    if (activeMulti != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (activeMulti));
}

void HttpDocumentFetch::rearm()
{
    const std::lock_guard<std::mutex> l (lock);
    stopRequested = false;
}

HttpDocumentFetch::Result HttpDocumentFetch::fetch (const juce::String& url, const Options& options)
{
    using Kind = Result::Kind;
    Result result;

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();

    // If either handle cannot be made, the default result is returned: noConnection with an empty
    // body.
    if (easy == nullptr || multi == nullptr)
    {
        if (easy != nullptr) curl_easy_cleanup (easy);
        if (multi != nullptr) curl_multi_cleanup (multi);
        return result;
    }

    BodySink sink { &result.body, options.maxBodyBytes };
    const auto userAgent = "Halvern/" + getRunningVersionText();

    curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts while fetch runs on a worker thread.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed; it ends as a complete answer carrying its 3xx status.
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectionTimeoutMs);
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) options.deadlineMs);
    curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &sink);
    curl_multi_add_handle (multi, easy);

    bool stopped = false;
    {
        const std::lock_guard<std::mutex> l (lock);
        stopped = stopRequested;
        // A stop that came before this point is seen here, so the loop never runs and no
        // connection is made.
        activeMulti = multi;
    }

    CURLcode transferResult = CURLE_OK;
    bool transferEnded = false;

    while (! stopped)
    {
        int running = 0;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            break;

        // running is 0 once the single transfer has finished for any reason; its result is then
        // read from the multi handle's message queue.
        if (running == 0)
        {
            int queued = 0;
            while (auto* message = curl_multi_info_read (multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    transferResult = message->data.result;

            transferEnded = true;
            break;
        }

        // Sleeps until the socket moves, curl's own timer, or stop's wake-up.
        curl_multi_poll (multi, nullptr, 0, 1000, nullptr);

        const std::lock_guard<std::mutex> l (lock);
        stopped = stopRequested;
    }

    {
        // Cleared under the lock before the handle is freed, so stop never wakes a multi handle
        // that no longer exists.
        const std::lock_guard<std::mutex> l (lock);
        activeMulti = nullptr;
    }

    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    result.statusCode = (int) status;

    curl_multi_remove_handle (multi, easy);
    curl_easy_cleanup (easy);
    curl_multi_cleanup (multi);

    // The order matters. A stop wins over everything else, and a write error caused by the cap is
    // told apart only by sink.overflow. After those, a failure once a status line had arrived
    // counts as broken, and one before it counts as noConnection.
    if (stopped)
        result.kind = Kind::stopped;
    else if (! transferEnded)
        result.kind = Kind::broken;
    else if (transferResult == CURLE_OK)
        result.kind = Kind::complete;
    else if (sink.overflow)
        result.kind = Kind::tooLarge;
    else if (transferResult == CURLE_OPERATION_TIMEDOUT)
        result.kind = Kind::timedOut;
    else if (result.statusCode > 0)
        result.kind = Kind::broken;
    else
        result.kind = Kind::noConnection;

    // Only a complete answer keeps its body, whatever its status code.
    if (result.kind != Kind::complete)
        result.body.reset();

    return result;
}

} // namespace cmn
