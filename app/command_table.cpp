#include "app/command_table.hpp"

#include "app/commands/device_commands.hpp"
#include "app/commands/function_commands.hpp"
#include "app/commands/fault_commands.hpp"
#include "app/commands/logger_commands.hpp"
#include "app/commands/master_commands.hpp"
#include "app/commands/profile_commands.hpp"
#include "app/commands/scan_commands.hpp"
#include "app/commands/scenario_commands.hpp"
#include "app/commands/suns_commands.hpp"
#include "app/commands/serial_commands.hpp"
#include "app/commands/sim_bulk_commands.hpp"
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
        make_command<modbus::ModbusTag, modbus::ModbusValue, Optional<std::uint8_t>, Optional<std::string>>(
            "write_tag", {"tag", "value", "function", "device"}, &write_tag),
        make_command<Optional<bool>, Optional<std::string>>("master_stats", {"reset", "device"}, &master_stats),
        make_command<Optional<std::string>>("reconnect_now", {"device"}, &reconnect_now),
        make_command<Optional<std::uint8_t>, Optional<std::uint8_t>, UnitArg, DeviceArg>(
            "read_device_identification", {"code", "object_id", "unit_id", "device"}, &read_device_identification),
        make_command<UnitArg, DeviceArg>("report_server_id", {"unit_id", "device"}, &report_server_id),
        make_command<std::uint16_t, std::uint16_t, std::uint16_t, UnitArg, DeviceArg>(
            "mask_write_register", {"address", "and_mask", "or_mask", "unit_id", "device"}, &mask_write_register),
        make_command<std::uint16_t, std::uint16_t, std::uint16_t, std::vector<std::uint16_t>, UnitArg, DeviceArg>(
            "read_write_registers", {"read_address", "read_count", "write_address", "values", "unit_id", "device"},
            &read_write_registers),
        make_command<std::uint16_t, Optional<std::vector<std::uint16_t>>, UnitArg, DeviceArg>(
            "diagnostics", {"sub_function", "data", "unit_id", "device"}, &diagnostics),
        make_command<UnitArg, DeviceArg>("read_exception_status", {"unit_id", "device"}, &read_exception_status),
        make_command<UnitArg, DeviceArg>("comm_event_counter", {"unit_id", "device"}, &comm_event_counter),
        make_command<UnitArg, DeviceArg>("comm_event_log", {"unit_id", "device"}, &comm_event_log),
        make_command<std::uint16_t, UnitArg, DeviceArg>("read_fifo_queue", {"address", "unit_id", "device"},
                                                        &read_fifo_queue),
        make_command<std::vector<modbus::FileRecordRef>, UnitArg, DeviceArg>(
            "read_file_record", {"records", "unit_id", "device"}, &read_file_record),
        make_command<std::vector<modbus::FileRecordRef>, UnitArg, DeviceArg>(
            "write_file_record", {"records", "unit_id", "device"}, &write_file_record),
        make_command<std::string, UnitArg, DeviceArg>("raw_pdu", {"pdu", "unit_id", "device"}, &raw_pdu),
        make_command<modbus::SlaveConfig>("slave_start", {"config"}, &slave_start),
        make_command<>("slave_stop", {}, &slave_stop),
        make_command<>("slave_status", {}, &slave_status),
        make_command<>("list_local_addresses", {}, &list_local_addresses),
        make_command<std::uint16_t, std::uint16_t, Optional<std::string>, Optional<std::uint8_t>>(
            "slave_read_registers", {"start", "count", "area", "unit_id"}, &slave_read_registers),
        make_command<std::uint16_t, std::uint16_t, Optional<std::string>, Optional<std::uint8_t>>(
            "slave_write_register", {"address", "value", "area", "unit_id"}, &slave_write_register),
        make_command<std::uint8_t, std::uint16_t>("slave_add_unit", {"unit_id", "register_count"}, &slave_add_unit),
        make_command<std::uint8_t>("slave_remove_unit", {"unit_id"}, &slave_remove_unit),
        make_command<modbus::SimDeviceProfile, Optional<std::uint8_t>>("sim_load_profile", {"profile", "unit_id"},
                                                                       &sim_load_profile),
        make_command<modbus::SimDeviceProfile, std::uint64_t, Optional<std::uint64_t>, Optional<double>,
                     Optional<bool>, Optional<std::uint8_t>>(
            "sim_start", {"profile", renamed("interval_ms", "intervalMs"), "seed", "time_scale", "day_cycle", "unit_id"},
            &sim_start),
        make_command<Optional<std::uint8_t>>("sim_stop", {"unit_id"}, &sim_stop),
        make_command<std::uint64_t, bool, Optional<std::uint8_t>>(
            "sim_lock_register", {renamed("register_index", "registerIndex"), "locked", "unit_id"}, &sim_lock_register),
        make_command<Optional<std::uint8_t>>("sim_read_values", {"unit_id"}, &sim_read_values),
        make_command<std::string, Optional<std::uint16_t>, Optional<std::uint16_t>, Optional<std::uint64_t>,
                     Optional<std::uint8_t>>("sim_randomise", {"area", "first", "last", "seed", "unit_id"},
                                             &sim_randomise),
        make_command<std::string, std::uint16_t, std::uint16_t, Optional<std::uint8_t>>(
            "sim_increment", {"area", "first", "last", "unit_id"}, &sim_increment),
        make_command<Optional<std::uint8_t>>("sim_increment_clear", {"unit_id"}, &sim_increment_clear),
        make_command<modbus::Scenario, Optional<std::uint8_t>>("sim_scenario_start", {"scenario", "unit_id"},
                                                               &sim_scenario_start),
        make_command<>("sim_scenario_stop", {}, &sim_scenario_stop),
        make_command<Optional<std::uint8_t>, std::string, Optional<std::uint32_t>, Optional<std::uint32_t>,
                     Optional<std::uint32_t>, Optional<std::uint8_t>, Optional<std::uint16_t>, Optional<std::uint16_t>,
                     Optional<double>, Optional<std::uint64_t>, Optional<std::uint8_t>, Optional<double>,
                     Optional<std::uint32_t>>("sim_fault",
                                              {"unit_id", "kind", "ms", "min_ms", "max_ms", "function", "first", "last",
                                               "fraction", "seed", "code", "seconds", "requests"},
                                              &sim_fault),
        make_command<Optional<std::uint8_t>, Optional<std::string>>("sim_fault_clear", {"unit_id", "kind"},
                                                                    &sim_fault_clear),
        make_command<std::string, std::uint16_t, Optional<std::uint8_t>>("scan_network", {"subnet", "port", "unit_id"},
                                                                          &scan_network),
        make_command<std::string, std::uint16_t, Optional<std::uint8_t>, Optional<std::uint8_t>,
                     Optional<std::uint32_t>, Optional<std::uint32_t>>(
            "scan_units", {"host", "port", "first", "last", "timeout_ms", "concurrency"}, &scan_units),
        make_command<>("scan_cancel", {}, &scan_cancel),
        make_command<std::string, std::uint16_t, Optional<std::uint8_t>, Optional<std::string>, std::uint16_t,
                     std::uint16_t, Optional<std::uint32_t>, Optional<std::uint32_t>>(
            "probe_ranges", {"host", "port", "unit_id", "area", "first", "last", "max_requests", "timeout_ms"},
            &probe_ranges),
        make_command<WordSamples, Optional<modbus::RegisterType>>("guess_word_order", {"words", "type"},
                                                                  &guess_word_order),
        make_command<std::string, std::uint16_t, Optional<std::uint8_t>, Optional<bool>>(
            "sunspec_discover", {"host", "port", "unit_id", "try_units"}, &sunspec_discover),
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
