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

std::vector<SessionReport> copySessions(const ProgramState& state)
{
    std::lock_guard lock(state.mutex);
    return state.sessions;
}

void replaceSessions(ProgramState& state, std::vector<SessionReport> sessions)
{
    std::lock_guard lock(state.mutex);
    state.sessions = std::move(sessions);
}

} // namespace dovrane
