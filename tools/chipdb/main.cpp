// chipdb: compiles the chip definitions into a chip database, checks definitions, and dumps
// database files.
//
//   chipdb build -o devices4.dat [-I DIR]... SOURCE...   check, then write the database
//   chipdb check [-I DIR]... SOURCE...                   report every problem as file:line
//   chipdb dump FILE [NAME]                              print every record, or one record
//   chipdb names FILE                                    the chip names, one a line
//
// SOURCE is a *.chip file or a folder of them. NAME is a chip or debug-information record name,
// or a record number written "@#n" or "##n".
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/pc_chipr.h"
#include "tools/chipdb/chipcompile.h"
#include "tools/chipdb/chipdump.h"

namespace {

using namespace tethra;
using namespace tethra::chipdb;

constexpr char kUsage[] =
    "usage: chipdb build -o FILE [-I DIR]... SOURCE...\n"
    "       chipdb check [-I DIR]... SOURCE...\n"
    "       chipdb dump FILE [NAME]\n"
    "       chipdb names FILE\n"
    "       chipdb --help\n"
    "  build   check the chip definitions, then write the chip database FILE (-o)\n"
    "  check   report every problem of the chip definitions as file:line\n"
    "  dump    print every record of a chip database, or the record NAME\n"
    "  names   print the name of every chip of a chip database, one a line\n"
    "  -o FILE the chip database to write\n"
    "  -I DIR  a folder where the definitions' debug executive HEX files are looked for\n"
    "  SOURCE  a *.chip file or a folder of them\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

struct Arguments {
  std::string Output;
  CompileOptions Options;
  std::vector<std::string> Sources;
};

bool ParseArguments(int argc, char** argv, int first, Arguments& arguments) {
  for (int i = first; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "-o" || argument == "-I") && i + 1 < argc) {
      if (argument == "-o")
        arguments.Output = argv[++i];
      else
        arguments.Options.IncludeDirs.push_back(argv[++i]);
    } else if (!argument.empty() && argument[0] == '-') {
      return false;
    } else {
      arguments.Sources.push_back(argument);
    }
  }
  return !arguments.Sources.empty();
}

// Loads and checks; prints every problem. True when there was none.
bool LoadChecked(const Arguments& arguments, DefinitionSet& set) {
  set = LoadDefinitions(arguments.Sources);
  const std::vector<Diagnostic> problems = CheckDefinitions(set, arguments.Options);
  for (const Diagnostic& problem : problems)
    std::cerr << problem.Describe() << "\n";
  if (set.Chips.empty() && problems.empty()) {
    std::cerr << "chipdb: no chip definitions found\n";
    return false;
  }
  return problems.empty();
}

int Check(const Arguments& arguments) {
  DefinitionSet set;
  if (!LoadChecked(arguments, set))
    return 1;
  std::cout << set.Chips.size() << " chips, " << set.Debugs.size()
            << " debug-information records: no problems\n";
  return 0;
}

// Writes through a temporary file and a rename, so a failed build never leaves half a database.
int Build(const Arguments& arguments) {
  DefinitionSet set;
  if (arguments.Output.empty() || !LoadChecked(arguments, set))
    return arguments.Output.empty() ? Usage() : 1;
  const std::vector<uint8_t> bytes = CompileDefinitions(set, arguments.Options).Bytes();
  const std::string temporary = arguments.Output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "chipdb: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, arguments.Output, error);
  if (error) {
    std::cerr << "chipdb: cannot write " << arguments.Output << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}

// For shell completion and scripts: only the chip records, not the debug-information ones.
int Names(int argc, char** argv) {
  if (argc != 3)
    return Usage();
  const std::string path = argv[2];
  const std::optional<std::vector<uint8_t>> bytes = ReadChipDatabaseFile(path);
  if (!bytes) {
    std::cerr << "chipdb: cannot open " << path << "\n";
    return 1;
  }
  const TChipDatabaseImage image = DecodeChipDatabase(*bytes, path);
  for (const TChipRecord& record : image.Records) {
    if (record.IsKind(RecordKind::Chip))
      std::cout << record.Name() << "\n";
  }
  return 0;
}

int Dump(int argc, char** argv) {
  if (argc < 3 || argc > 4)
    return Usage();
  const std::string path = argv[2];
  const std::optional<std::vector<uint8_t>> bytes = ReadChipDatabaseFile(path);
  if (!bytes) {
    std::cerr << "chipdb: cannot open " << path << "\n";
    return 1;
  }
  const TChipDatabaseImage image = DecodeChipDatabase(*bytes, path);
  if (argc == 3) {
    for (size_t n = 0; n < image.Records.size(); ++n)
      std::cout << DumpRecord(static_cast<int>(n), image.Records[n], image.Strings);
    return 0;
  }
  const std::string name = argv[3];
  for (size_t n = 0; n < image.Records.size(); ++n) {
    if (image.Records[n].Name() == name) {
      std::cout << DumpRecord(static_cast<int>(n), image.Records[n], image.Strings);
      return 0;
    }
  }
  TChipDatabase database(path);
  TChipRecord record;
  if (name.starts_with("@#") || name.starts_with("##")) {
    if (database.FindChipRecord(name, record)) {
      std::cout << DumpRecord(std::stoi(name.substr(2, 5)), record, database.Strings());
      return 0;
    }
  }
  std::cerr << "chipdb: no record " << name << " in " << path << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  const std::string command = argv[1];
  try {
    if (command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (command == "dump")
      return Dump(argc, argv);
    if (command == "names")
      return Names(argc, argv);
    Arguments arguments;
    if ((command != "build" && command != "check") || !ParseArguments(argc, argv, 2, arguments))
      return Usage();
    return command == "build" ? Build(arguments) : Check(arguments);
  } catch (const std::exception& failure) {
    std::cerr << "chipdb: " << failure.what() << "\n";
    return 1;
  }
}
