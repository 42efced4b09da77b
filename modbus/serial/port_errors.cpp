/*
 * Words the errors of opening and configuring a serial port, adding a remedy where the errno
 * points to one. The caller supplies the group for the permission hint; owning_group can look it
 * up, and its empty result makes open_error_text fall back to dialout.
 */
#include "modbus/serial/port_errors.hpp"

#include <cerrno>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>
#include <fmt/format.h>

#include "modbus/link/io_error.hpp"

namespace qv::modbus {

namespace {

std::string os_text(int error_number) {
    return io_error_text(boost::system::error_code(error_number, boost::system::system_category()));
}

}  // namespace

std::string open_error_text(std::string_view port, int error_number, std::string_view device_group) {
    std::string text = fmt::format("Cannot open {}: {}", port, os_text(error_number));
    switch (error_number) {
        case EACCES:
        case EPERM:
            // Group root is treated like an unknown one, so the hint does not send the user into
            // root.
            text += fmt::format("; add the user to the {} group and log in again",
                                device_group.empty() || device_group == "root" ? "dialout" : device_group);
            break;
        case EBUSY:
        case EWOULDBLOCK:  // the lock another program holds on the port
            text += "; another program is using the port";
            break;
        default:
            break;
    }
    return text;
}

std::string configure_error_text(std::string_view port, int error_number) {
    return fmt::format("Cannot configure {}: {}", port, os_text(error_number));
}

std::string owning_group(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; 4096 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 4096);
    struct group g {};
    struct group* found = nullptr;
    // A group id without an entry returns 0 but leaves found null, so both are tested.
    if (::getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) != 0 || !found) return {};
    return found->gr_name;
}

}  // namespace qv::modbus
