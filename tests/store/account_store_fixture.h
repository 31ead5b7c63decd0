#pragma once

#include "store/account_store.h"
#include "present/run_texts.h"
#include "store/key_store.h"
#include "store/store_test_support.h"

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
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "config/dovrane/secret.key";
    }
    fs::path file() const { return dir / "Sign_User.dat"; }

    // The store's calls as the program makes them: what a failure or the key
    // store says is kept as the windows would show it.
    bool append(const std::string& user, const std::string& password, const std::string& bduss)
    {
        AccountSaveFailure failure;
        const bool saved = appendAccount(*context, user, password, bduss, &failure);
        told(saved, failure, AccountSaveAction::store);
        return saved;
    }
    bool update(const std::string& user, const std::string& password, const std::string& bduss)
    {
        AccountSaveFailure failure;
        const bool saved = updateAccount(*context, user, password, bduss, &failure);
        told(saved || !failure, failure, AccountSaveAction::store);
        return saved;
    }
    bool remove(const std::string& user)
    {
        AccountSaveFailure failure;
        const bool deleted = deleteAccount(*context, user, &failure);
        told(deleted || !failure, failure, AccountSaveAction::remove);
        return deleted;
    }
    StoredAccounts read()
    {
        StoredAccounts stored = readAccountFile(*context);
        takeNotices();
        return stored;
    }

    std::vector<Triple> load()
    {
        const StoredAccounts stored = read();
        lastLoadHadContent = stored.fileHadContent;
        context->state.accounts = stored.accounts;
        return triples(stored.accounts);
    }

    // The failures told, as the message boxes say them.
    std::vector<std::string> messageTexts() const { return failureTexts; }
    // What the key store said of where the key is, in order.
    std::vector<std::string> statusTexts() const { return keyNotices; }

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
    AppContextPtr context = std::make_shared<AppContext>();
    std::vector<std::string> failureTexts;
    std::vector<std::string> keyNotices;

private:
    void told(bool fine, const AccountSaveFailure& failure, AccountSaveAction action)
    {
        if (!fine)
            failureTexts.push_back(accountSaveFailureText(failure, action));
        takeNotices();
    }
    void takeNotices()
    {
        if (context->keyStore)
            for (std::string& text : context->keyStore->takeNotices())
                keyNotices.push_back(std::move(text));
    }
};

} // namespace dovrane::test
