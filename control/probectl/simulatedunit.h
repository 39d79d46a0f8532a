// --sim PART: a simulated ICD with that target chip, served inside probectl, so that the program
// can be tried without hardware. The unit is COM1 of a private port map (or, with "+U", a USB
// unit of the simulated D2XX library), and the program keeps its settings in a private
// quill.ini, so that trying it out leaves the user's own settings alone.
#pragma once

#include <QString>
#include <memory>

namespace tethra::sim {
class TSimUnit;
}

namespace probectl {

class TSimulatedUnit {
 public:
  TSimulatedUnit();
  ~TSimulatedUnit();
  TSimulatedUnit(const TSimulatedUnit&) = delete;
  TSimulatedUnit& operator=(const TSimulatedUnit&) = delete;

  // Starts the unit and points the libraries at it (through the environment, which the libraries
  // read when they open a port). False, with the reason in error, when the part is unknown or
  // the unit cannot be started.
  bool Start(const QString& part, bool usb, QString& error);
  // The folder that holds the private settings (quill.ini) and port map.
  const QString& Folder() const { return folder_; }

 private:
  std::unique_ptr<tethra::sim::TSimUnit> unit_;
  QString folder_;
};

}  // namespace probectl
