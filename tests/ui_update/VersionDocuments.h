/*
 * Builds the inputs the update tests feed a checker, namely version documents, local-server
 * answers and check sources, plus a listener that records every result it is given.
 */
#pragma once

#include "LocalHttpServer.h"

#include "ui/update/PluginLatestVersionChecker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Version documents, server answers and a recording listener for the update
// tests.
using cmn::PluginLatestVersionChecker;

// Only the Linux entry takes the arguments; the other two platforms always carry 9.9.9, above any
// version the tests serve, so a checker reading the wrong entry would see an offer every time.
// size is inserted as a bare number.
inline std::string linuxDocument (const std::string& version, const std::string& url = "https://www.brisvane.example/download",
                           const std::string& notes = "Fixes.", const std::string& size = "12345")
{
    return "{\"OSX\":{\"version\":\"9.9.9\",\"notes\":\"mac\",\"url\":\"https://mac.example/\",\"size\":1},"
           "\"Windows\":{\"version\":\"9.9.9\",\"notes\":\"win\",\"url\":\"https://win.example/\",\"size\":1},"
           "\"Linux\":{\"version\":\"" + version + "\",\"notes\":\"" + notes + "\",\"url\":\"" + url
           + "\",\"size\":" + size + "}}";
}

// Status and headers keep the Response defaults.
inline LocalHttpServer::Response ok (const std::string& body)
{
    LocalHttpServer::Response r;
    r.body = body;
    return r;
}

// The body defaults to an empty JSON object.
inline LocalHttpServer::Response status (int code, const std::string& headers = {}, const std::string& body = "{}")
{
    LocalHttpServer::Response r;
    r.status = code;
    r.headers = headers;
    r.body = body;
    return r;
}

struct RecordingListener : PluginLatestVersionChecker::Listener
{
    void latestVersionChecked (PluginLatestVersionChecker* checker) override
    {
        // Records the checker and fails the test if the call arrives off the message thread.
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        calls.push_back (checker);
    }
    std::vector<PluginLatestVersionChecker*> calls;
};

// The download deadline defaults to 15 seconds.
inline cmn::UpdateCheckSources sourcesAt (const std::string& root, int deadlineMs = 15000)
{
    cmn::UpdateCheckSources s;
    s.siteRoot = root;
    s.downloadDeadlineMs = deadlineMs;
    return s;
}
