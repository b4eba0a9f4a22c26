/*
 * Lets tests act as several operators of one shop, by changing ownership and modes and, in a child
 * process, the user and group ids.
 */
#include "update/support/operators.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "update/support/child_process.h"
#include "update/support/shop_directory.h"

namespace testing_support {

bool can_switch_operators() { return ::geteuid() == 0; }

void share_with_the_shop_group(const std::string& directory) {
  // Mode 02770 sets set-group-id with full rights for the owner and the group and none for others;
  // a failed chown skips the chmod.
  if (::chown(directory.c_str(), 0, kShopGroup) != 0 || ::chmod(directory.c_str(), 02770) != 0) {
    throw std::runtime_error("cannot share the shop directory");
  }
}

std::string as_operator(uid_t operator_id, const std::function<std::string()>& body) {
  return in_child_process([&] {
    const gid_t groups[] = {kShopGroup};
    // The groups are set before the user id, because once setresuid drops root the child could no
    // longer change them.
    if (::setgroups(1, groups) != 0 || ::setresgid(kShopGroup, kShopGroup, kShopGroup) != 0 ||
        ::setresuid(operator_id, operator_id, operator_id) != 0) {
      return std::string("cannot take the operator's user id");
    }
    return body();
  });
}

void put_owned(const std::string& name, const std::string& bytes, uid_t owner, mode_t permissions) {
  ShopDirectory::put(name, bytes);
  if (::chown(name.c_str(), owner, kShopGroup) != 0 || ::chmod(name.c_str(), permissions) != 0) {
    throw std::runtime_error("cannot give " + name + " away");
  }
}

}  // namespace testing_support
