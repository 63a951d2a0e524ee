// Which shell service commands ("plugin:{service}|{command}") the page may call.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trimlark::app {

enum class ExecutionContext { Local, Remote };

// One grant of one command: the windows it covers, the origin it needs, its command scope.
struct CommandGrant {
    std::string_view command;          // "plugin:dialog|open"
    std::string_view window = "main";  // window label pattern
    ExecutionContext context = ExecutionContext::Local;
    int scope = 0;                     // 0: no command scope, otherwise a key of command_scopes
};

struct ScopeEntry {
    std::string key;   // "path" or "url"
    std::string value; // "*/**", "$APPDATA", "https://*"
};

struct Grants {
    std::vector<CommandGrant> grants;                  // duplicates kept as recorded
    std::map<int, std::vector<ScopeEntry>> command_scopes;
    std::map<std::string, std::vector<ScopeEntry>> global_scopes; // by service
    std::string asset_protocol_scope = "*/**";

    std::set<std::string> allowed_commands() const;

    // Steps 2-4 of the check: a grant counts when its window matches and its context is the origin's.
    bool allows(std::string_view command, std::string_view window_label, ExecutionContext origin) const;
};

// The record's grants for the window "main" and the embedded page.
Grants default_grants();

// "Command {} not allowed by ACL"
std::string not_allowed_text(std::string_view command);

} // namespace trimlark::app
