#include "program/program_state.h"

namespace dovrane {

std::vector<AccountEntry> copyAccounts(const ProgramState& state)
{
    std::lock_guard lock(state.mutex);
    return state.accounts;
}

SignSettings copySettings(const ProgramState& state)
{
    std::lock_guard lock(state.mutex);
    return state.settings;
}

void replaceAccounts(ProgramState& state, std::vector<AccountEntry> accounts)
{
    std::lock_guard lock(state.mutex);
    state.accounts = std::move(accounts);
}

void replaceSettings(ProgramState& state, SignSettings settings)
{
    std::lock_guard lock(state.mutex);
    state.settings = std::move(settings);
}

} // namespace dovrane
