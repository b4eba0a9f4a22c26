// zkshop: writes the nine data files of a small demonstration shop into a
// directory, so that zkupd can be tried out and tested on realistic data, and
// sets up a shop directory for the installed suite.
//
//   zkshop DIR [--year YYYY] [--overwrite]
//   zkshop --setup DIR [--demo | --empty] [--year YYYY]
//
// The first form never replaces a data file unless told to; the set-up
// never replaces one at all. The analysis file and the quarter dates are
// built around the given year, or the year of the system date. The same
// arguments always give the same bytes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "platform/command_line.h"
#include "record_layout.h"

namespace {

// ---------------------------------------------------------------- records

namespace layout = update::layout;
using update::FieldLayout;
using update::RecordLayout;

// `value` as `width` digits, zero-filled on the left.
std::string digits(unsigned long long value, std::size_t width) {
  const std::string text = std::to_string(value);
  if (text.size() > width)
    throw std::logic_error("number " + text + " is wider than " + std::to_string(width));
  return std::string(width - text.size(), '0') + text;
}

// Builds one record of a layout field by field, by the fields' names: text
// padded with blanks on the right, numbers zero-filled on the left. Bytes
// past the fields (a parameter record's unused end) are blanks. finish()
// refuses a record with a field left unset.
class RecordBuilder {
 public:
  RecordBuilder(std::span<const FieldLayout> fields, std::size_t length)
      : fields_(fields), bytes_(length, ' '), set_(fields.size(), false) {}
  explicit RecordBuilder(const RecordLayout& layout) : RecordBuilder(layout.fields, layout.length) {}

  RecordBuilder& text(std::string_view field, std::string_view value) {
    const FieldLayout& f = find(field);
    if (value.size() > f.width)
      throw std::logic_error("text \"" + std::string(value) + "\" is wider than " + std::string(field));
    bytes_.replace(f.offset, f.width, std::string(value) + std::string(f.width - value.size(), ' '));
    return *this;
  }

  RecordBuilder& number(std::string_view field, unsigned long long value) {
    return text(field, digits(value, find(field).width));
  }

  // A sign character followed by digits.
  RecordBuilder& signed_number(std::string_view field, long long value) {
    const std::size_t width = find(field).width;
    const unsigned long long magnitude = static_cast<unsigned long long>(value < 0 ? -value : value);
    return text(field, (value < 0 ? "-" : "+") + digits(magnitude, width - 1));
  }

  std::string finish() const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!set_[i]) throw std::logic_error("field \"" + std::string(fields_[i].name) + "\" left unset");
    return bytes_;
  }

 private:
  const FieldLayout& find(std::string_view name) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name != name) continue;
      set_[i] = true;
      return fields_[i];
    }
    throw std::logic_error("no field \"" + std::string(name) + "\"");
  }

  std::span<const FieldLayout> fields_;
  std::string bytes_;
  std::vector<bool> set_;
};

using Slot = std::optional<std::string>;  // an empty slot holds no record

// Relative organisation: each slot is the record and CR LF, or, when the slot
// is empty, blanks and CR NUL.
std::string relative_file(const std::vector<Slot>& slots, std::size_t record_length) {
  std::string file;
  for (const Slot& slot : slots) {
    if (slot) {
      file += *slot;
      file += update::disk::kRecordMarker;
    } else {
      file.append(record_length, ' ');
      file += update::disk::kEmptySlotMarker;
    }
  }
  return file;
}

std::string line_sequential_file(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record + std::string(update::disk::kLineEnding);
  return file;
}

std::string record_sequential_file(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record;
  return file;
}

struct KeyEntry {
  std::string key;
  std::size_t slot;  // relative record number in the master file
};

// A sorted key file: key, then the six-digit record number of the master
// record. The key records occupy relative records 1 to n.
std::string key_file(std::vector<KeyEntry> entries, const RecordLayout& key_layout) {
  std::sort(entries.begin(), entries.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
  const std::string_view key_field = key_layout.fields.front().name;
  std::vector<Slot> slots;
  for (const KeyEntry& entry : entries)
    slots.push_back(
        RecordBuilder(key_layout).text(key_field, entry.key).number("record number", entry.slot).finish());
  return relative_file(slots, key_layout.length);
}

// First key record number and one past the last, for key records 1 to count.
std::string control_file(std::size_t key_count, const RecordLayout& control_layout) {
  return line_sequential_file({RecordBuilder(control_layout)
                                   .number("first key record number", 1)
                                   .number("next key record number", key_count + 1)
                                   .finish()});
}

// The standard fixes minstd_rand's sequence exactly, so the figures it gives
// are the same on every platform. Each file has its own generator, so that
// a change to one file's data leaves the others alone.
class Figures {
 public:
  explicit Figures(unsigned seed) : engine_(seed) {}
  unsigned long up_to(unsigned long limit) { return engine_() % (limit + 1); }
  unsigned long between(unsigned long low, unsigned long high) { return low + up_to(high - low); }

 private:
  std::minstd_rand engine_;
};

// ---------------------------------------------------------------- vendors

struct Vendor {
  unsigned long code;
  std::string_view name, address, city, state, zip, telephone;
};

// In the order the vendors were entered; the slot of a vendor since deleted
// stays empty.
constexpr Vendor vendors[] = {
    {1050, "Acme Paper Supply", "1200 Industrial Pkwy", "Dayton", "OH", "454021234", "9375550110"},
    {123, "Brightline Pens", "45 Mill Street", "Providence", "RI", "02903", "4015550187"},
    {10075, "Cedar Hill Crafts", "88 Orchard Road", "Asheville", "NC", "288010000", "8285550143"},
    {7, "Delta Kitchenware", "310 Commerce Drive Suite 4", "Columbus", "OH", "432151807", "6145550166"},
    {45000, "Evergreen Garden Co", "7 Greenhouse Lane", "Portland", "OR", "97205", "5035550129"},
    {2200, "Fairway Toys Inc", "2250 Harbor Boulevard", "Long Beach", "CA", "908020000", "5625550191"},
    {100001, "Granite State Glass", "19 Quarry Road", "Concord", "NH", "033014410", "6035550175"},
    {890, "Harbor Candle Works", "6 Wharf Street", "Portsmouth", "NH", "03801", "6035550102"},
    {1234567, "Ironwood Tools", "500 Forge Avenue", "Pittsburgh", "PA", "152220500", "4125550158"},
    {3301, "Juniper Textiles", "72 Loom Street", "Lowell", "MA", "018520000", "9785550134"},
    {20480, "Keystone Games", "1401 Chestnut Street", "Philadelphia", "PA", "191021500", "2155550117"},
    {56, "Lakeside Soap Co", "3 Shore Drive", "Burlington", "VT", "05401", "8025550163"},
};
constexpr std::size_t kDeletedVendorSlot = 7;

std::string vendor_record(const Vendor& vendor) {
  return RecordBuilder(layout::kVendor)
      .number("vendor code", vendor.code)
      .text("name", vendor.name)
      .text("address", vendor.address)
      .text("city", vendor.city)
      .text("state", vendor.state)
      .text("zip code", vendor.zip)
      .text("telephone", vendor.telephone)
      .number("bytes 94-99", 0)
      .finish();
}

std::string vendor_code(unsigned long value) {
  return digits(value, layout::kVendor.field("vendor code").width);
}

// Places records into slots 1, 2, ... leaving the given slot empty, and
// collects each record's key with the slot it landed in.
struct MasterFile {
  std::vector<Slot> slots;
  std::vector<KeyEntry> keys;

  explicit MasterFile(std::size_t empty_slot) : emptySlot_(empty_slot) {}

  void add(std::string key, std::string record) {
    if (slots.size() + 1 == emptySlot_) slots.push_back(std::nullopt);
    slots.push_back(std::move(record));
    keys.push_back({std::move(key), slots.size()});
  }

 private:
  std::size_t emptySlot_;
};

// ---------------------------------------------------------------- inventory

struct Item {
  unsigned cat, grp;
  unsigned long element, vendor;
  std::string_view description;
  unsigned long cost, retail;  // cents
  unsigned unit_of_measure;    // 1 each, 2 pair, 3 set
  char consignment;
};

constexpr Item items[] = {
    {10, 1, 101, 1050, "Copy Paper Ream", 329, 699, 1, 'N'},
    {10, 1, 102, 1050, "Legal Pads 3pk", 215, 449, 3, 'N'},
    {10, 1, 115, 1050, "Envelopes #10", 310, 650, 3, 'N'},
    {10, 1, 120, 1050, "Index Cards", 85, 199, 1, 'N'},
    {10, 2, 201, 123, "Ballpoint Black", 45, 129, 1, 'N'},
    {10, 2, 202, 123, "Ballpoint Blue", 45, 129, 1, 'N'},
    {10, 2, 230, 123, "Gel Pen Set", 410, 999, 3, 'N'},
    {10, 2, 1200, 123, "Fountain Pen", 1850, 4500, 1, 'N'},
    {20, 1, 11, 7, "Chef Knife 8in", 2150, 4999, 1, 'N'},
    {20, 1, 12, 7, "Paring Knife", 640, 1499, 1, 'N'},
    {20, 1, 20, 7, "Cutting Board", 1175, 2495, 1, 'N'},
    {20, 1, 31, 7, "Oven Mitts", 420, 999, 2, 'N'},
    {20, 1, 60, 7, "Salt&Pepper Set", 530, 1299, 2, 'N'},
    {20, 2, 40, 100001, "Mixing Bowl Set", 1890, 3999, 3, 'N'},
    {20, 2, 41, 100001, "Glass Tumblers", 960, 2199, 3, 'N'},
    {20, 2, 55, 100001, "Carafe 1 Liter", 1240, 2899, 1, 'N'},
    {30, 1, 501, 2200, "Wooden Yo-Yo", 120, 349, 1, 'N'},
    {30, 1, 502, 2200, "Kite Diamond", 640, 1499, 1, 'N'},
    {30, 1, 510, 2200, "Jump Rope", 210, 499, 1, 'N'},
    {30, 1, 525, 2200, "Plush Bear", 880, 1999, 1, 'N'},
    {30, 2, 600, 20480, "Checkers Set", 730, 1599, 3, 'N'},
    {30, 2, 610, 20480, "Chess Set Wood", 2450, 5499, 3, 'N'},
    {30, 2, 620, 20480, "Playing Cards", 95, 249, 1, 'N'},
    {30, 2, 655, 20480, "Jigsaw 500 pc", 690, 1499, 1, 'N'},
    {40, 1, 3000, 45000, "Tomato Seeds", 65, 179, 1, 'N'},
    {40, 1, 3010, 45000, "Potting Soil", 310, 699, 1, 'N'},
    {40, 1, 3025, 45000, "Clay Pot 8in", 240, 599, 1, 'N'},
    {40, 1, 3040, 45000, "Garden Gloves", 350, 899, 2, 'N'},
    {40, 2, 4000, 1234567, "Hand Trowel", 480, 1099, 1, 'N'},
    {40, 2, 4010, 1234567, "Pruning Shears", 1320, 2999, 1, 'N'},
    {40, 2, 4020, 1234567, "Watering Can", 940, 2199, 1, 'N'},
    {40, 2, 4100, 1234567, "Garden Hose 50'", 2180, 4499, 1, 'N'},
    {50, 1, 1, 10075, "Carved Bird", 1500, 3500, 1, 'Y'},
    {50, 1, 2, 10075, "Quilted Runner", 2200, 4800, 1, 'Y'},
    {50, 1, 3, 10075, "Pottery Mug", 900, 2200, 1, 'Y'},
    {50, 1, 9, 10075, "Oak Rocker", 125000, 249500, 1, 'Y'},
    {50, 2, 70, 890, "Soy Candle 8oz", 410, 1099, 1, 'N'},
    {50, 2, 71, 890, "Taper Candles", 380, 899, 2, 'N'},
    {50, 2, 72, 56, "Lavender Soap", 190, 549, 1, 'N'},
    {50, 2, 73, 56, "Soap Gift Box", 720, 1799, 3, 'N'},
    {50, 3, 80, 3301, "Linen Napkins", 860, 1999, 3, 'N'},
    {50, 3, 81, 3301, "Tea Towel", 290, 749, 1, 'N'},
    {50, 3, 82, 3301, "Wool Throw", 3150, 6999, 1, 'N'},
};
constexpr std::size_t kDeletedItemSlot = 12;

std::string item_number(const Item& item) {
  const RecordLayout& items = layout::kItem;
  return digits(item.cat, items.field("cat").width) + digits(item.grp, items.field("grp").width) +
         digits(item.element, items.field("element").width);
}

struct Stock {
  unsigned long limit, on_hand, min_limit, sold_to_date, sold_this_year;
};

// The dearer the item, the fewer the shop keeps on the shelf.
unsigned long stock_limit(Figures& figures, unsigned long cost_cents) {
  constexpr unsigned long cheap[] = {48, 72, 144}, middling[] = {12, 24, 36}, dear[] = {2, 4, 6};
  const auto& limits = cost_cents < 500 ? cheap : cost_cents < 2000 ? middling : dear;
  return limits[figures.up_to(std::size(limits) - 1)];
}

Stock stock_figures(Figures& figures, unsigned long cost_cents) {
  Stock stock{};
  stock.limit = stock_limit(figures, cost_cents);
  stock.min_limit = stock.limit / 4;
  stock.on_hand = figures.up_to(stock.limit);
  stock.sold_this_year = figures.up_to(2 * stock.limit);
  stock.sold_to_date = stock.sold_this_year + figures.up_to(3 * stock.limit);
  return stock;
}

std::string item_record(const Item& item, const Stock& stock) {
  const bool below_minimum = stock.on_hand <= stock.min_limit;
  return RecordBuilder(layout::kItem)
      .number("cat", item.cat)
      .number("grp", item.grp)
      .number("element", item.element)
      .number("vendor code", item.vendor)
      .number("stock limit", stock.limit)
      .number("on hand", stock.on_hand)
      .number("min limit", stock.min_limit)
      .text("below minimum", below_minimum ? "1" : "0")
      .number("unit cost", item.cost)
      .number("retail price", item.retail)
      .text("description", item.description)
      .number("sold to date", stock.sold_to_date)
      .number("sold this year", stock.sold_this_year)
      .number("unit of measure", item.unit_of_measure)
      .number("byte 76", 0)
      .text("consignment", std::string(1, item.consignment))
      .text("bytes 78-118", "")
      .finish();
}

// Goods came in delivery by delivery, so INVEN.DAT holds the categories
// interleaved: the first item of each category, then the second, and so on.
std::vector<const Item*> in_arrival_order() {
  std::map<unsigned, unsigned> seen_in_category;
  std::vector<std::pair<unsigned, const Item*>> ranked;
  for (const Item& item : items) ranked.emplace_back(seen_in_category[item.cat]++, &item);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Item*> ordered;
  for (const auto& [rank, item] : ranked) ordered.push_back(item);
  return ordered;
}

// ---------------------------------------------------------------- staff

struct StaffMember {
  unsigned id;
  std::string_view first_name, last_name;
};

constexpr StaffMember staff[] = {
    {101, "Margaret", "Holloway"}, {102, "Daniel", "Okafor"}, {103, "Rosa", "Delgado"},
    {104, "Thomas", "Whitfield"},  {107, "Priya", "Raman"},   {112, "Christopher", "Vandenberg"},
};

std::string staff_record(const StaffMember& member, Figures& figures) {
  RecordBuilder record(layout::kStaff);
  record.number("personal id", member.id)
      .text("first name", member.first_name)
      .text("last name", member.last_name);
  for (int month = 1; month <= 12; ++month) {
    long long amount = static_cast<long long>(figures.between(150000, 2400000));
    if (figures.up_to(19) == 0)
      amount = -static_cast<long long>(figures.between(500, 9000));  // refunds outweighed sales
    record.signed_number("amount " + std::to_string(month), amount);
  }
  return record.text("bytes 138-139", "").finish();
}

// ---------------------------------------------------------------- parameters

unsigned two_digit_year(int year) { return static_cast<unsigned>(update::disk::two_digit_year(year)); }

std::string yymmdd(int year, unsigned month, unsigned day) {
  return update::disk::date_yymmdd(year, static_cast<int>(month), static_cast<int>(day));
}

RecordBuilder parameter_record(char type) {
  const layout::ParameterRecordLayout* record = layout::parameter_record_layout(type);
  if (record == nullptr) throw std::logic_error("no parameter record of this type");
  return RecordBuilder(record->fields, layout::kParameterLength);
}

// What the parameter records hold besides the quarter dates.
struct ShopParameters {
  unsigned long sales_tax;  // five digits, the point before the first
  std::string_view cash_drawer_port;
  std::string_view company_name, company_address, company_city, company_telephone;
  bool quarter_figures;  // the two carried figures of each quarter, or zeros
};

constexpr ShopParameters kDemoParameters = {
    6500, "COM1", "Main Street Mercantile", "214 Main Street", "Burlington, VT 05401", "(802) 555-0142",
    true};
// A new shop: no tax rate, no company details, nothing carried.
constexpr ShopParameters kNewShopParameters = {0, "", "", "", "", "", false};

std::vector<std::string> parameter_records(int year, const ShopParameters& shop) {
  struct Quarter {
    unsigned first_month, last_month, last_day;
  };
  constexpr Quarter quarters[] = {{1, 3, 31}, {4, 6, 30}, {7, 9, 30}, {10, 12, 31}};

  std::vector<std::string> records;
  records.push_back(parameter_record('1')
                        .text("type", "1")
                        .number("sales tax", shop.sales_tax)
                        .number("receipt copies", 1)  // one copy of each receipt
                        .text("cash drawer port", shop.cash_drawer_port)
                        .text("bytes 11-32", "")
                        .finish());
  Figures figures(1402);
  char type = '2';
  for (const Quarter& quarter : quarters) {
    const unsigned long first_figure = figures.between(1000000, 9000000);
    const unsigned long second_figure = figures.between(50000, 600000);
    records.push_back(parameter_record(type)
                          .text("type", std::string(1, type))
                          .number("bytes 1-8", shop.quarter_figures ? first_figure : 0)
                          .number("bytes 9-16", shop.quarter_figures ? second_figure : 0)
                          .text("beginning date", yymmdd(year, quarter.first_month, 1))
                          .text("ending date", yymmdd(year, quarter.last_month, quarter.last_day))
                          .finish());
    ++type;
  }
  records.push_back(parameter_record('6')
                        .text("type", "6")
                        .text("company name", shop.company_name)
                        .text("company address", shop.company_address)
                        .text("byte 79", "")
                        .finish());
  records.push_back(parameter_record('7')
                        .text("type", "7")
                        .text("company city", shop.company_city)
                        .text("company telephone", shop.company_telephone)
                        .text("bytes 55-79", "")
                        .finish());
  return records;
}

// ---------------------------------------------------------------- analysis

std::vector<std::string> analysis_records(int year) {
  Figures figures(1958);
  std::vector<std::string> records;
  for (int record_year = year - 2; record_year <= year; ++record_year)
    records.push_back(RecordBuilder(layout::kAnalysis)
                          .number("bytes 0-1", 1)
                          .number("year", two_digit_year(record_year))
                          .number("beginning of year value", figures.between(2500000, 6000000))
                          .number("bytes 13-21", figures.between(4000000, 9000000))
                          .number("bytes 22-30", figures.between(4000000, 9000000))
                          .number("bytes 31-33", figures.between(100, 400))
                          .number("bytes 34-37", figures.between(1000, 2500))
                          .text("bytes 38-79", "")
                          .finish());
  return records;
}

// ---------------------------------------------------------------- the shop

struct ShopFile {
  std::string_view name;
  std::string bytes;
};

std::vector<ShopFile> demo_shop_files(int year) {
  MasterFile vendor_file(kDeletedVendorSlot);
  for (const Vendor& vendor : vendors) vendor_file.add(vendor_code(vendor.code), vendor_record(vendor));

  MasterFile item_file(kDeletedItemSlot);
  Figures stock_figures_source(2718);
  for (const Item* item : in_arrival_order())
    item_file.add(item_number(*item), item_record(*item, stock_figures(stock_figures_source, item->cost)));

  std::vector<std::string> staff_records;
  Figures sales_figures(3141);
  for (const StaffMember& member : staff) staff_records.push_back(staff_record(member, sales_figures));

  return {
      {layout::kVendor.file, relative_file(vendor_file.slots, layout::kVendor.length)},
      {layout::kVendorKey.file, key_file(vendor_file.keys, layout::kVendorKey)},
      {layout::kVendorControl.file, control_file(vendor_file.keys.size(), layout::kVendorControl)},
      {layout::kItem.file, relative_file(item_file.slots, layout::kItem.length)},
      {layout::kItemKey.file, key_file(item_file.keys, layout::kItemKey)},
      {layout::kItemControl.file, control_file(item_file.keys.size(), layout::kItemControl)},
      {layout::kStaff.file, record_sequential_file(staff_records)},
      {layout::kParameters.file, line_sequential_file(parameter_records(year, kDemoParameters))},
      {layout::kAnalysis.file, line_sequential_file(analysis_records(year))},
  };
}

// A shop without vendors, items, staff or analysis years, whose parameters
// hold the year's quarters and nothing else.
std::vector<ShopFile> empty_shop_files(int year) {
  return {
      {layout::kVendor.file, ""},
      {layout::kVendorKey.file, ""},
      {layout::kVendorControl.file, control_file(0, layout::kVendorControl)},
      {layout::kItem.file, ""},
      {layout::kItemKey.file, ""},
      {layout::kItemControl.file, control_file(0, layout::kItemControl)},
      {layout::kStaff.file, ""},
      {layout::kParameters.file, line_sequential_file(parameter_records(year, kNewShopParameters))},
      {layout::kAnalysis.file, ""},
  };
}

// ---------------------------------------------------------------- writing

namespace fs = std::filesystem;

std::vector<std::string_view> data_file_names() {
  std::vector<std::string_view> names;
  for (const update::RecordLayout* file : update::disk::kDataFiles) names.push_back(file->file);
  return names;
}

// The data files that `dir` holds already, as anything at all (a link, a
// directory) under their names.
std::vector<std::string_view> data_files_present(const fs::path& dir) {
  std::vector<std::string_view> present;
  for (const std::string_view name : data_file_names()) {
    std::error_code error;
    if (fs::symlink_status(dir / name, error).type() != fs::file_type::not_found) present.push_back(name);
  }
  return present;
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string text;
  for (const std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// Returns an empty string on success, else the reason for the failure. A new
// file is created only where no file is (a file that appeared since the
// check is not overwritten), and removed again when it cannot be written
// whole; `overwrite` empties and rewrites one in place.
std::string write_file(const fs::path& path, const std::string& bytes, bool overwrite) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return std::strerror(errno);
  int failure = 0;
  for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0)
      done += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      failure = errno;
  }
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) return {};
  if (!overwrite) unlink(path.c_str());
  return std::strerror(failure);
}

// Writes the shop's files into `dir`. A set written into a directory that
// held none of them is written whole or not at all: when one file fails, the
// ones written before it are removed again.
bool write_shop(const fs::path& dir, const std::vector<ShopFile>& files, bool overwrite) {
  std::vector<fs::path> written;
  for (const ShopFile& file : files) {
    const fs::path path = dir / file.name;
    const std::string failure = write_file(path, file.bytes, overwrite);
    if (failure.empty()) {
      written.push_back(path);
      continue;
    }
    std::cerr << "zkshop: cannot write " << path.string() << ": " << failure << '\n';
    if (!overwrite) {
      std::error_code ignored;
      for (const fs::path& done : written) fs::remove(done, ignored);
    }
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- set-up

// The menu starts its programs as ./NAME from the shop directory, so the
// update program must be there under its DOS name.
constexpr std::string_view kUpdateProgramName = "zkupd.exe";

// The update program installed (or built) beside this program.
std::optional<fs::path> update_program_beside_this_one() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path program = self.parent_path() / "zkupd";
  if (access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

// Makes DIR/zkupd.exe a link to `program`, replacing what is there under that
// name in one step (rename), so the name never goes missing in between.
bool place_update_program(const fs::path& dir, const fs::path& program) {
  const fs::path link = dir / kUpdateProgramName;
  std::error_code error;
  if (fs::is_symlink(link, error) && fs::read_symlink(link, error) == program) return true;
  const fs::path new_link = dir / ("." + std::string(kUpdateProgramName) + ".new");
  fs::remove(new_link, error);
  fs::create_symlink(program, new_link, error);
  if (!error) fs::rename(new_link, link, error);
  if (error) {
    std::cerr << "zkshop: cannot place " << link.string() << ": " << error.message() << '\n';
    fs::remove(new_link, error);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- main

// DOS keeps its calendar between 1980 and 2099.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2099;

std::optional<int> parse_year(std::string_view text) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int year = std::stoi(std::string(text));
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  return year;
}

int system_year() {
  const std::time_t now = std::time(nullptr);
  return std::localtime(&now)->tm_year + 1900;
}

enum class DataSet { none, demo, empty };

struct Options {
  std::optional<std::string> directory;
  std::optional<int> year;
  bool setup = false;
  bool overwrite = false;
  DataSet data = DataSet::none;
  std::string problem;  // what makes the arguments wrong, if anything
};

constexpr const char* kUsage =
    "usage: zkshop DIR [--year YYYY] [--overwrite]\n"
    "         writes a demonstration shop's nine data files into DIR (created if\n"
    "         missing); refuses when DIR holds any of them, unless --overwrite\n"
    "       zkshop --setup DIR [--demo | --empty] [--year YYYY]\n"
    "         makes DIR a shop directory: zkupd.exe there becomes a link to the\n"
    "         zkupd installed beside zkshop; --demo or --empty also writes a new\n"
    "         set of data files, only when DIR holds none of them\n"
    "       zkshop --help | --version\n"
    "  YYYY, 1980 to 2099, sets the year of the quarters and of the analysis\n"
    "  records; it defaults to the year of the system date.\n";

int usage_error(std::string_view problem) {
  std::cerr << "zkshop: " << problem << '\n' << kUsage;
  return 2;
}

// What is wrong with one argument given what came before it, or nothing.
std::string take_argument(Options& options, std::string_view arg, std::optional<std::string_view> next,
                          int& i) {
  const std::string given(arg);
  if (arg == "--year") {
    if (options.year) return "--year is given twice";
    if (!next) return "--year needs a year";
    ++i;
    options.year = parse_year(*next);
    return options.year ? "" : "bad year \"" + std::string(*next) + "\"";
  }
  if (arg == "--setup" || arg == "--overwrite") {
    bool& flag = arg == "--setup" ? options.setup : options.overwrite;
    if (flag) return given + " is given twice";
    flag = true;
    return "";
  }
  if (arg == "--demo" || arg == "--empty") {
    if (options.data != DataSet::none) return "--demo and --empty: give one of them, once";
    options.data = arg == "--demo" ? DataSet::demo : DataSet::empty;
    return "";
  }
  if (arg.starts_with("-")) return "unknown option " + given;
  if (options.directory) return "one directory at a time, not " + *options.directory + " and " + given;
  options.directory = given;
  return "";
}

// The options, or in `problem` what makes no sense in them.
Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc && options.problem.empty(); ++i) {
    const std::optional<std::string_view> next =
        i + 1 < argc ? std::optional<std::string_view>(argv[i + 1]) : std::nullopt;
    options.problem = take_argument(options, argv[i], next, i);
  }
  if (!options.problem.empty()) return options;
  if (options.setup && options.overwrite)
    options.problem = "--overwrite does not go with --setup: the set-up never replaces data files";
  else if (!options.setup && options.data != DataSet::none)
    options.problem = "--demo and --empty go with --setup; without it zkshop writes the demonstration shop";
  else if (!options.directory)
    options.problem = "no directory named";
  return options;
}

bool make_directory(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) std::cerr << "zkshop: cannot create " << dir.string() << ": " << error.message() << '\n';
  return !error;
}

int write_demo_shop(const Options& options) {
  const fs::path dir(*options.directory);
  if (!options.overwrite) {
    if (const auto present = data_files_present(dir); !present.empty()) {
      std::cerr << "zkshop: " << dir.string() << " already holds " << joined(present)
                << "; give --overwrite to replace them with the demonstration shop's\n";
      return 1;
    }
  }
  if (!make_directory(dir)) return 1;
  if (!write_shop(dir, demo_shop_files(options.year.value_or(system_year())), options.overwrite)) return 1;
  std::cout << "wrote a demonstration shop's data files into " << dir.string() << '\n';
  std::error_code error;
  if (!fs::exists(fs::symlink_status(dir / kUpdateProgramName, error)))
    std::cout << "zkmenu's U starts zkupd.exe, which " << dir.string() << " does not hold; zkshop --setup "
              << dir.string() << " links it there\n";
  return 0;
}

int set_up_shop(const Options& options) {
  const fs::path dir(*options.directory);
  const std::optional<fs::path> program = update_program_beside_this_one();
  if (!program) {
    std::cerr << "zkshop: no zkupd program beside this zkshop\n";
    return 1;
  }
  const std::vector<std::string_view> present = data_files_present(dir);
  if (options.data != DataSet::none && !present.empty()) {
    std::cerr << "zkshop: " << dir.string() << " already holds " << joined(present)
              << "; the set-up never replaces data files\n";
    return 1;
  }
  if (!make_directory(dir)) return 1;
  const int year = options.year.value_or(system_year());
  if (options.data != DataSet::none &&
      !write_shop(dir, options.data == DataSet::demo ? demo_shop_files(year) : empty_shop_files(year), false))
    return 1;
  if (!place_update_program(dir, *program)) return 1;

  std::cout << (dir / kUpdateProgramName).string() << " -> " << program->string() << '\n';
  if (options.data != DataSet::none)
    std::cout << "wrote " << (options.data == DataSet::demo ? "a demonstration shop's" : "an empty shop's")
              << " data files: " << joined(data_file_names()) << '\n';
  else if (present.empty())
    std::cout << dir.string() << " holds no data files; --demo or --empty writes a new set\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit then fails and is reported, and the
  // files written before it are removed, instead of the program being ended.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkshop", kUsage, ZK_VERSION))
    return *status;
  const Options options = parse_options(argc, argv);
  if (!options.problem.empty()) return usage_error(options.problem);
  try {
    return options.setup ? set_up_shop(options) : write_demo_shop(options);
  } catch (const std::logic_error& wrong_data) {
    std::cerr << "zkshop: " << wrong_data.what() << '\n';
    return 1;
  }
}
