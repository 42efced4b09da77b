#include "app/command_table.hpp"

#include "app/commands/device_commands.hpp"
#include "app/commands/logger_commands.hpp"
#include "app/commands/master_commands.hpp"
#include "app/commands/profile_commands.hpp"
#include "app/commands/scan_commands.hpp"
#include "app/commands/serial_commands.hpp"
#include "app/commands/sim_commands.hpp"
#include "app/commands/slave_commands.hpp"
#include "app/commands/state_commands.hpp"
#include "modbus/serial/serial_config.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv {

std::vector<Command> build_command_table() {
    using namespace commands;
    return {
        make_command<modbus::ModbusConfig, Optional<std::string>>("connect", {"config", "device"}, &connect),
        make_command<Optional<std::string>>("disconnect", {"device"}, &disconnect),
        make_command<std::vector<modbus::ModbusTag>, Optional<bool>, Optional<bool>, Optional<std::string>>(
            "read_tags", {"tags", "words", "failures", "device"}, &read_tags),
        make_command<modbus::ModbusTag, modbus::ModbusValue, Optional<std::string>>(
            "write_tag", {"tag", "value", "device"}, &write_tag),
        make_command<Optional<bool>, Optional<std::string>>("master_stats", {"reset", "device"}, &master_stats),
        make_command<Optional<std::string>>("reconnect_now", {"device"}, &reconnect_now),
        make_command<modbus::SlaveConfig>("slave_start", {"config"}, &slave_start),
        make_command<>("slave_stop", {}, &slave_stop),
        make_command<>("slave_status", {}, &slave_status),
        make_command<>("list_local_addresses", {}, &list_local_addresses),
        make_command<std::uint16_t, std::uint16_t, Optional<std::string>>("slave_read_registers",
                                                                           {"start", "count", "area"},
                                                                           &slave_read_registers),
        make_command<std::uint16_t, std::uint16_t, Optional<std::string>>("slave_write_register",
                                                                           {"address", "value", "area"},
                                                                           &slave_write_register),
        make_command<modbus::SimDeviceProfile>("sim_load_profile", {"profile"}, &sim_load_profile),
        make_command<modbus::SimDeviceProfile, std::uint64_t, Optional<std::uint64_t>>(
            "sim_start", {"profile", renamed("interval_ms", "intervalMs"), "seed"}, &sim_start),
        make_command<>("sim_stop", {}, &sim_stop),
        make_command<std::uint64_t, bool>("sim_lock_register", {renamed("register_index", "registerIndex"), "locked"},
                                          &sim_lock_register),
        make_command<>("sim_read_values", {}, &sim_read_values),
        make_command<std::string, std::uint16_t>("scan_network", {"subnet", "port"}, &scan_network),
        make_command<>("list_serial_ports", {}, &list_serial_ports),
        make_command<modbus::SerialConfig, std::uint8_t, Optional<modbus::SessionOptions>, Optional<std::string>>(
            "connect_rtu",
            {renamed("serial_config", "serialConfig"), renamed("unit_id", "unitId"), "settings", "device"},
            &connect_rtu),
        make_command<std::string, std::uint8_t>(
            "auto_detect_rtu", {renamed("port_name", "portName"), renamed("unit_id", "unitId")}, &auto_detect_rtu),
        make_command<modbus::SerialConfig, std::uint16_t, Optional<std::uint8_t>>(
            "slave_start_rtu",
            {renamed("serial_config", "serialConfig"), renamed("register_count", "registerCount"),
             renamed("unit_id", "unitId")},
            &slave_start_rtu),
        make_command<std::string, std::vector<std::string>, Optional<std::string>>(
            "logger_start", {"path", "columns", "device"}, &logger_start),
        make_command<std::uint64_t, std::vector<std::optional<std::string>>, Optional<std::string>>(
            "logger_append", {renamed("time_ms", "timeMs"), "cells", "device"}, &logger_append),
        make_command<std::vector<std::string>, Optional<std::string>>("logger_roll", {"columns", "device"},
                                                                       &logger_roll),
        make_command<Optional<std::string>>("logger_stop", {"device"}, &logger_stop),
        make_command<>("profile_list", {}, &profile_list),
        make_command<std::string, ProfileObject, Optional<std::optional<std::string>>, Optional<bool>>(
            "profile_save", {"name", "profile", "expect_revision", "force"}, &profile_save),
        make_command<std::string, Optional<std::string>>("profile_delete", {"name", "expect_revision"},
                                                         &profile_delete),
        make_command<std::vector<ProfileObject>>("profile_import", {"profiles"}, &profile_import),
        make_command<std::string>("state_save", {"text"}, &state_save),
        make_command<>("state_load", {}, &state_load),
        make_command<>("state_set_aside", {}, &state_set_aside),
        make_command<>("device_list", {}, &device_list),
        make_command<std::string>("device_remove", {"device"}, &device_remove),
        make_command<std::string, std::string>("device_rename", {"device", "name"}, &device_rename),
    };
}

}  // namespace qv
