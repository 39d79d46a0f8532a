#include "control/probectl/firmwareupdate.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <fstream>
#include <sstream>

#include "common/inifile.h"
#include "common/pc_dirs.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/firmwaretexts.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"

namespace probectl {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

const QString kErrorCaption = QStringLiteral("ICD Error");
const QString kInfoCaption = QStringLiteral("ICD");

bool IsArchivePath(const std::string& file) {
  return QString::fromStdString(file).endsWith(QStringLiteral(".fw"), Qt::CaseInsensitive);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// What one update has learnt so far.
struct TFirmwareUpdate::TRun {
  bool automatic = false;
  TIcdState state = TIcdState::kMicrochip;
  bool newGeneration = false;
  uint8_t revision = kUnknownRevision;
  bool revisionChosen = false;
  TFirmwareChoices choices;
  TFirmwareFinder finder;
  std::string microchipFile;
  TFirmwareAnswer answer = TFirmwareAnswer::kCancelled;
  std::string file;      // a path or "archive|entry"
  std::string path;      // the file the library reads
  bool written = false;  // the library was asked to write the firmware
};

TFirmwareUpdate::TFirmwareUpdate(MainWindow& window, tethra::host::TDriverBinding& driver,
                                 TProbeSettings& settings, IHostDialogs& dialogs,
                                 TFWArchiveAccess& archives)
    : window_(window),
      driver_(driver),
      settings_(settings),
      dialogs_(dialogs),
      archives_(archives),
      folder_(tethra::GetSmeltDir()) {
  runWindow = [](Tfirmwareselectionwnd& w) { return w.exec() == QDialog::Accepted; };
  runArchiveSelection = [](Tarchivesel& w) { return w.exec() == QDialog::Accepted; };
  chooseOtherFile = [this] {
    return QFileDialog::getOpenFileName(
        &window_, QStringLiteral("Update ICD Firmware"), QCoreApplication::applicationDirPath(),
        QStringLiteral("Firmware Files (*.fw);;Intel HEX files (*.hex)"));
  };
  askRevision = [this](uint8_t& revision) {
    Ticdselection selection(&window_);
    if (selection.exec() != QDialog::Accepted)
      return false;
    if (selection.Revision() != kUnknownRevision)
      revision = selection.Revision();
    return true;
  };
}

void TFirmwareUpdate::ReadRevision(uint8_t& revision) {
  TDriverCall call;
  uint8_t value = kUnknownRevision;
  revision = call(driver_.Exports().DBG_READ_REVISION, &value) ? value : kUnknownRevision;
}

void TFirmwareUpdate::SaveIcdSettings(Tfirmwareselectionwnd* window) {
  tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
  const QString section = Q(IcdSection(window_.Connection().port));
  if (window)
    window->SaveSettings(ini, section);
  else
    TTargetState::Instance().SaveSettings(ini, section);
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    dialogs_.ErrorDialog(QString::fromUtf8(e.what()));
  }
}

bool TFirmwareUpdate::Reconnect() {
  if (window_.ApplyConnection(true))
    return true;
  window_.close();
  return false;
}

void TFirmwareUpdate::Refuse(const std::string& message) {
  dialogs_.MessageBox(Q(message), kErrorCaption, kStyleOk);
}

bool TFirmwareUpdate::NewerFirmwareInstalled(const std::string& firmwareText) {
  TFirmwareFinder finder;
  finder.Scan(folder_);
  // Without installed firmware there is nothing to offer, and the ICD is not asked.
  if (finder.Installed().empty())
    return false;
  uint8_t revision = kUnknownRevision;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_REVISION, &revision))
    return false;
  revision = EffectiveRevision(revision, window_.Connection().newFirmwareGeneration);
  // The version follows the model's name: the text from the fourth character after "ICD".
  const size_t icd = firmwareText.find("ICD");
  const std::string running =
      icd == std::string::npos || icd + 4 > firmwareText.size() ? "" : firmwareText.substr(icd + 4);
  return finder.NewerThanRunning(revision, kFirmwareAllFamilies, running);
}

bool TFirmwareUpdate::Run(bool automatic) {
  TRun run;
  run.automatic = automatic;
  run.state = window_.Connection().icdState;
  run.newGeneration = window_.Connection().newFirmwareGeneration;
  run.choices = {.vendor = true, .microchip = !automatic, .other = true};
  SaveIcdSettings();
  if (run.state == TIcdState::kOwnFirmware && !Reconnect())
    return false;
  // An update that ends before the unit is written leaves the connection as it was: the status
  // bar shows it again.
  const QString status = window_.Status();
  const QString comm = window_.COMM();
  window_.SetStatus(QString::fromLatin1(fwtexts::kUpdatingFirmware));
  const bool updated = Choose(run) && CheckAndConfirm(run) && Update(run);
  if (!run.written) {
    window_.SetStatus(status);
    window_.SetCOMM(comm);
  }
  window_.EnableControls(false);
  archives_.ForgetAll();
  return updated;
}

bool TFirmwareUpdate::Choose(TRun& run) {
  const bool answers = run.state == TIcdState::kOwnFirmware || run.state == TIcdState::kReload;
  if (answers)
    ReadRevision(run.revision);
  if (run.revision >= 0xC0) {
    if (run.state == TIcdState::kMicrochip) {
      run.revision = kUnknownRevision;
    } else if (!run.automatic) {
      if (!askRevision(run.revision))
        return false;
      run.revisionChosen = true;
    }
  }
  run.finder.Scan(folder_);
  // The Microchip firmware is an installed "mpl876.hex", for the units that can run it.
  for (const TFirmwareInfo& info : run.finder.Installed())
    if (run.microchipFile.empty() && FirmwareFileName(info.name) == "mpl876.hex" &&
        info.name.find(kArchiveSeparator) == std::string::npos)
      run.microchipFile = info.name;
  run.choices.microchip =
      run.choices.microchip && run.revision < 0x20 && !run.microchipFile.empty();
  if (run.state == TIcdState::kMicrochip && run.revision == kUnknownRevision)
    run.revision = 0;
  run.revision = EffectiveRevision(run.revision, run.newGeneration);

  Tfirmwareselectionwnd window(dialogs_, &window_);
  {
    const tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    window.LoadSettings(ini, Q(IcdSection(window_.Connection().port)));
  }
  window.Fill(run.finder.Compatible(run.revision, kFirmwareAllFamilies),
              run.finder.LatestPerFamily(run.revision));
  window.SetChoices(run.choices);
  const bool chosen = ChooseFromWindow(run, window);
  SaveIcdSettings(&window);
  if (!chosen || run.answer == TFirmwareAnswer::kCancelled || run.file.empty())
    return false;
  if (run.state == TIcdState::kOwnFirmware && !Reconnect())
    return false;
  if (!run.revisionChosen && answers) {
    ReadRevision(run.revision);
    run.revision = EffectiveRevision(run.revision, run.newGeneration);
  }
  return true;
}

bool TFirmwareUpdate::ChooseFromWindow(TRun& run, Tfirmwareselectionwnd& window) {
  const uint8_t choice = TTargetState::Instance().FirmwareChoice();
  if (run.choices.vendor) {
    if (choice == kFirmwareChoiceVendor && window.HasLatest()) {
      run.answer = TFirmwareAnswer::kVendor;
      run.file = window.LatestFiles().front();
      return true;
    }
    if (choice == kFirmwareChoiceMicrochip && run.choices.microchip) {
      run.answer = TFirmwareAnswer::kMicrochip;
      run.file = run.microchipFile;
      return true;
    }
    if (choice == kFirmwareChoiceOther) {
      const std::string file = chooseOtherFile().toStdString();
      if (file.empty())
        return false;
      run.answer = TFirmwareAnswer::kOther;
      if (!IsArchivePath(file)) {
        run.file = file;
        return true;
      }
      return PickArchiveEntry(run, file);
    }
  }
  window.Prepare();
  // The unattended update takes the preselection as though "Ok" was pressed.
  if (!run.automatic && !runWindow(window))
    return false;
  window.setResult(QDialog::Accepted);
  run.answer = window.Answer();
  switch (run.answer) {
    case TFirmwareAnswer::kVendor:
      run.file = window.ChosenFile();
      return true;
    case TFirmwareAnswer::kMicrochip:
      run.file = run.microchipFile;
      return true;
    case TFirmwareAnswer::kOther:
      run.file = window.ChosenFile();
      return !run.file.empty() && (!IsArchivePath(run.file) || PickArchiveEntry(run, run.file));
    case TFirmwareAnswer::kCancelled:
      return false;
  }
  return false;
}

bool TFirmwareUpdate::PickArchiveEntry(TRun& run, const std::string& archive) {
  Tarchivesel selection(&window_);
  try {
    selection.Fill(archive, run.revision, run.newGeneration);
  } catch (const EFirmwareArchive& error) {
    Refuse(error.what());
    return false;
  }
  if (!runArchiveSelection(selection) || selection.Chosen().empty())
    return false;
  run.file = selection.Chosen();
  return true;
}

TFirmwareInfo TFirmwareUpdate::DescribeChosen(const std::string& file) {
  std::string archive, entry;
  if (SplitArchiveName(file, archive, entry))
    return DescribeFirmware(file, TFirmwareArchive(archive).Read(entry));
  return DescribeFirmware(file, FileText(file));
}

bool TFirmwareUpdate::CheckAndConfirm(TRun& run) {
  TFirmwareInfo info;
  try {
    info = DescribeChosen(run.file);
  } catch (const EFirmwareArchive& error) {
    Refuse(error.what());
    return false;
  }
  const TFirmwareCheck check =
      CheckFirmwareFile(run.revision, info, run.newGeneration, run.state == TIcdState::kMicrochip);
  if (check.verdict == TFirmwareCheck::kRefuse) {
    Refuse(check.message);
    return false;
  }
  if (check.verdict == TFirmwareCheck::kAskMplab &&
      dialogs_.MessageBox(Q(check.message), kErrorCaption, kStyleYesNo) != kAnswerYes)
    return false;
  try {
    run.path = archives_.TemporaryPath(run.file);
  } catch (const EFirmwareArchive& error) {
    Refuse(error.what());
    return false;
  }
  if (!info.message.empty() &&
      dialogs_.MessageBox(Q(info.message) + "\r\r" + fwtexts::kSureToContinue, kInfoCaption,
                          kStyleYesNo) != kAnswerYes)
    return false;
  window_.SetStatus(QString::fromLatin1(fwtexts::kUpdatingFirmware));
  if (run.state == TIcdState::kOwnFirmware || run.state == TIcdState::kReload)
    window_.SetCOMM(QStringLiteral("19200"));
  if (run.automatic)
    return true;
  std::string archive, entry;
  const std::string shown = SplitArchiveName(run.file, archive, entry) ? archive : run.file;
  return dialogs_.MessageBox(QString::fromLatin1(fwtexts::kSureToUpdate) + Q(shown) + "?",
                             kInfoCaption, kStyleYesNo) == kAnswerYes;
}

bool TFirmwareUpdate::Update(TRun& run) {
  run.written = true;
  window_.DisableControls();
  TethraShortText name{};
  tethra::host::ToShortText(run.path, name);
  TDriverCall call;
  window_.Progress().BeginOperation();
  const bool updated = call(driver_.Exports().DBG_UPDATE_FIRMWARE,
                            static_cast<const uint8_t*>(name), Tprogressview::Callback());
  window_.Progress().EndOperation();
  if (!run.automatic) {
    const auto results = driver_.Exports().DBG_GET_VERIFICATION_RESULTS;
    TethraShortText message{};
    int32_t size = 0;
    if (results(nullptr, 0, &size, message) == 0) {
      dialogs_.ErrorDialog(Q(tethra::host::FromShortText(message)));
      return false;
    }
    if (size > 0) {
      std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
      if (results(text.data(), size, &size, message) == 0) {
        dialogs_.ErrorDialog(Q(tethra::host::FromShortText(message)));
        return false;
      }
      const QString report = QString::fromLatin1(text.data());
      if (!dialogs_.ErrorFileMode()) {
        dialogs_.ShowVerification(report);
      } else {
        dialogs_.MessageBox(QString::fromLatin1(fwtexts::kVerificationErrors), kErrorCaption,
                            kStyleOk);
        dialogs_.MessageBox(report, kErrorCaption, kStyleOk);
        return false;
      }
    }
  }
  archives_.Forget(run.file);
  window_.Progress().hide();
  if (!updated)
    dialogs_.MessageBox(Q(call.message), kErrorCaption, kStyleOk);
  // The unattended update ends with its own closing message.
  if (Reconnect() && updated && !run.automatic)
    dialogs_.PlainMessage(QString::fromLatin1(fwtexts::kFirmwareUpdated) +
                          Q(window_.Connection().firmware));
  return updated;
}

}  // namespace probectl
