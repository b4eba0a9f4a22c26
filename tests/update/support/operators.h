// Several operators on one shop: user ids without entries in the user
// database, all in the shop's group, and a shop directory set up as a shop
// shared by them is (group-writable, set-group-id). Only root may take
// another user id; a test of two operators is skipped otherwise.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

inline constexpr gid_t kShopGroup = 47000;
inline constexpr uid_t kFirstOperator = 47001;
inline constexpr uid_t kSecondOperator = 47002;

inline constexpr const char* kNeedsRoot =
    "two operators need root: a forked child takes the other user id with setresuid";

// Whether this process may act as another operator.
bool can_switch_operators();

// Gives the directory to root and the shop's group, mode 2770.
void share_with_the_shop_group(const std::string& directory);

// Runs `body` in a child process as `operator_id`, in the shop's group only,
// and returns what it returned (see in_child_process).
std::string as_operator(uid_t operator_id, const std::function<std::string()>& body);

// Writes the file `name` with `bytes`, owned by `owner` and the shop's group,
// with `permissions`.
void put_owned(const std::string& name, const std::string& bytes, uid_t owner, mode_t permissions);

}  // namespace testing_support
