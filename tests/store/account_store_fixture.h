#pragma once

#include "store/account_store.h"
#include "store/store_test_support.h"
#include "support/recording_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dovrane::test {

namespace fs = std::filesystem;

// An account as user name, password and BDUSS, and "locked" after them when it is.
using Triple = std::vector<std::string>;

inline std::vector<Triple> triples(const std::vector<AccountEntry>& accounts)
{
    std::vector<Triple> out;
    for (const AccountEntry& account : accounts) {
        out.push_back({account.userName, account.password, account.bduss});
        if (account.locked)
            out.back().push_back("locked");
    }
    return out;
}

class AccountStore : public ::testing::Test {
protected:
    AccountStore()
    {
        context->window = window;
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "config/dovrane/secret.key";
    }
    fs::path file() const { return dir / "Sign_User.dat"; }

    std::vector<Triple> load()
    {
        const StoredAccounts stored = readAccountFile(*context);
        lastLoadHadContent = stored.fileHadContent;
        context->state.accounts = stored.accounts;
        return triples(stored.accounts);
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : window->messages()) {
            EXPECT_EQ(message.caption, "信息：");
            EXPECT_EQ(message.icon, MessageIcon::none);
            texts.push_back(message.text);
        }
        return texts;
    }

    // Python's view of the file: one line per record.
    std::vector<std::string> pythonReadsFile() const
    {
        const OracleResult result = runOracle({"read-users", file().string()});
        EXPECT_EQ(result.exitCode, 0);
        return result.lines;
    }

    TempDir dir;
    // What the last load said of the file: only a file with contents is summed up.
    bool lastLoadHadContent = false;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    AppContextPtr context = std::make_shared<AppContext>();
};

} // namespace dovrane::test
