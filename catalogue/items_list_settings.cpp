// The settings of the options dialog in the registry: one text value per control under
// "\SOFTWARE\Morva\Vorn4", read in the order below.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include "catalogue/items_list.h"
#include "settings/reg.h"
#include "kiv/format_settings.h"
#include "platform/registry.h"

namespace {

using settings::HKEY_CURRENT_USER;

enum class TSettingKind {
    Text,
    Check,         // "1" is on, anything else off
    CheckNotZero,  // "0" is off, anything else (a missing value too) on
    Number,
    Index,         // a choice of a fixed list, stored as its number in the list
};

// A member holding one of the choices of settings_choices.h, reached through its number.
struct TChoice {
    int (*Get)(const TFrmItemsList&);
    void (*Set)(TFrmItemsList&, int);
    int Count;   // numbers 0 … Count − 1 are choices
    int Absent;  // taken when the value is missing or no choice
};

template <auto Member, typename E>
TChoice ChoiceOf(E absent) {
    return {[](const TFrmItemsList& form) { return static_cast<int>(form.*Member); },
            [](TFrmItemsList& form, int index) { form.*Member = static_cast<E>(index); }, ChoiceCount<E>(),
            static_cast<int>(absent)};
}

using TMember = std::variant<std::string TFrmItemsList::*, bool TFrmItemsList::*, double TFrmItemsList::*, TChoice>;

struct TSetting {
    const char* Value;
    TMember Member;
    TSettingKind Kind;
    double Absent = 0;  // taken when the value is missing or unreadable (choices: TChoice::Absent)
    double Min = -HUGE_VAL;
    double Max = HUGE_VAL;
    int Decimals = -1;  // digits the spin control keeps; -1 any
};

using T = TFrmItemsList;
using K = TSettingKind;

const TSetting kSettings[] = {
    {"BidAskDownload", &T::EdtBidAskDownload, K::Check},
    {"DataMix", &T::EdtDataMix, K::Check},
    {"Period", &T::EdtPeriod, K::Number, 30, 2, 1000000, 0},
    {"KeepConnection", &T::EdtKeepConnection, K::CheckNotZero, 1},
    {"Ms", &T::EdtMs, K::Check},
    {"MsPort", &T::EdtMsPort, K::Number, 2189, 1, 65535, 0},
    {"MsAllAddresses", &T::EdtMsAllAddresses, K::Check},
    {"NotBidAskSend", &T::EdtNotBidAskSend, K::Check},
    {"Permanent", &T::EdtPermanent, K::Check},
    {"FAST", &T::EdtFast, K::Text},
    {"Scroll", &T::EdtScroll, K::Check},
    {"SyncronizeTime", &T::EdtSyncronizeTime, K::Check},
    {"SkipSecurities", ChoiceOf<&T::EdtSkipLockedSecurities>(TLockedItems::Ask), K::Index},
    {"MidnightAdj", &T::EdtMidnightAdj, K::Number, 0},
    {"OnDisconnect", ChoiceOf<&T::EdtOnDisconnect>(TOnDisconnect::ManualReconnect), K::Index},
    {"WindowState", ChoiceOf<&T::EdtWindowState>(TWindowState::Normal), K::Index},
    {"EnableNews", &T::EdtEnableNews, K::Check},
    {"ShowNewsBody", ChoiceOf<&T::EdtShowNewsBody>(TNewsBodyDownload::OnRequest), K::Index},
    {"NewsDays", &T::EdtNewsDays, K::Number, 2, 0, 9999},
    {"NewsWarnSize", &T::EdtNewsWarnSize, K::Number, 16, 0, 9999},
    {"NewsSelectNew", &T::EdtNewsSelectNew, K::Check},
    {"EnableOmegaExport", &T::EdtEnableOmegaExport, K::Check},
    {"EnableOmegaImport", &T::EdtEnableOmegaImport, K::Check},
    {"OMZPath", &T::EdtOMZPath, K::Text},
    {"OmRecType", ChoiceOf<&T::EdtOmRecType>(TOmegaRecordType::TradeRecord), K::Index},
    {"Ensign", &T::EdtEnsignEnabled, K::Check},
    {"EnsignPath", &T::EdtEnsignPath, K::Text},
    {"DRTAdj", &T::EdtDRTAdj, K::Number, -2},
    {"EnsnFileFize", &T::EdtEnsnFileFize, K::Number, 5000},
    {"TradingSol", &T::EdtEnaTradingSol, K::Check},
    {"SendOrSave", &T::EdtSendOrSave, K::CheckNotZero, 1},
    {"SendOrSaveInterval", &T::EdtSendOrSaveInterval, K::Number, 1.5, -HUGE_VAL, HUGE_VAL, 1},
    {"DeviceItemsHost", &T::EdtDeviceItemsHost, K::Text},
};

// What the spin control would hold: inside its range, rounded to its digits.
double Fit(const TSetting& setting, double value) {
    if (setting.Decimals >= 0) {
        const double scale = std::pow(10.0, setting.Decimals);
        value = std::round(value * scale) / scale;
    }
    return std::clamp(value, setting.Min, setting.Max);
}

// Numbers are written with "." whatever the user's form, so they read back on any
// machine; "," written by an older installation reads too.
std::string NumberText(double value) {
    kiv::TFormatSettings form = kiv::StorageFormatSettings();
    form.DecimalSeparator = '.';
    return kiv::FloatToStr(value, form);
}

bool ReadNumber(const std::string& text, double& value) {
    double parsed = 0;
    if (!kiv::TryStrToFloat(text, parsed) && !kiv::TryStrToFloat(text, parsed, kiv::StorageFormatSettings()))
        return false;
    if (!std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

void ReadSetting(TFrmItemsList& form, const TSetting& setting) {
    const std::string text = settings::RegReadString(HKEY_CURRENT_USER, TFrmItemsList::kSettingsKey, setting.Value);
    switch (setting.Kind) {
        case K::Text:
            form.*std::get<std::string T::*>(setting.Member) = text;
            break;
        case K::Check:
            form.*std::get<bool T::*>(setting.Member) = text == "1";
            break;
        case K::CheckNotZero:
            form.*std::get<bool T::*>(setting.Member) = text != "0";
            break;
        case K::Number: {
            double value = setting.Absent;
            if (!ReadNumber(text, value)) value = setting.Absent;
            form.*std::get<double T::*>(setting.Member) = Fit(setting, value);
            break;
        }
        case K::Index: {
            // A choice the list does not have selects what a missing value would.
            const TChoice& choice = std::get<TChoice>(setting.Member);
            int32_t index = 0;
            const bool known = kiv::TryStrToInt(text, index) && index >= 0 && index < choice.Count;
            choice.Set(form, known ? index : choice.Absent);
            break;
        }
    }
}

// The text to store; a number or choice the control could not hold is first brought to
// what the control would show.
std::string SettingText(TFrmItemsList& form, const TSetting& setting) {
    switch (setting.Kind) {
        case K::Text: return form.*std::get<std::string T::*>(setting.Member);
        case K::Check:
        case K::CheckNotZero: return form.*std::get<bool T::*>(setting.Member) ? "1" : "0";
        case K::Number: {
            double& value = form.*std::get<double T::*>(setting.Member);
            value = std::isfinite(value) ? Fit(setting, value) : setting.Absent;
            return NumberText(value);
        }
        case K::Index: {
            const TChoice& choice = std::get<TChoice>(setting.Member);
            if (choice.Get(form) < 0 || choice.Get(form) >= choice.Count) choice.Set(form, choice.Absent);
            return std::to_string(choice.Get(form));
        }
    }
    return {};
}

}  // namespace

void TFrmItemsList::LoadSettings() {
    settings::LoadTableFromRegistry(HKEY_CURRENT_USER, kSourcesKey, Dm.TblSources);
    CurrentFolder = settings::RegReadString(HKEY_CURRENT_USER, kSettingsKey, "MSPath");
    EdtPath = CurrentFolder;
    for (const TSetting& setting : kSettings) {
        ReadSetting(*this, setting);
        if (std::string_view(setting.Value) == "EnableNews") NewsControlsEnabled = EdtEnableNews;
    }
    // The controls now hold what is stored: nothing is pending.
    Modified = false;
    UpdateApplyButton();
    if (ApplyReconnectMode) ApplyReconnectMode();
}

void TFrmItemsList::SaveSettings() {
    BeginUpdate();
    platform::TRegistry batch;
    batch.BeginUpdate();
    settings::RegWriteString(HKEY_CURRENT_USER, kSettingsKey, "MSPath", EdtPath);
    for (const TSetting& setting : kSettings)
        settings::RegWriteString(HKEY_CURRENT_USER, kSettingsKey, setting.Value, SettingText(*this, setting));
    MakeSourceDirectoriesEndWithDelimiter();
    settings::SaveTableToRegistry(HKEY_CURRENT_USER, kSourcesKey, Dm.TblSources);
    // Write failures are not reported to the user: the settings stay in the controls.
    batch.EndUpdate();
    EndUpdate();
    Modified = false;
    if (RegisterEnsignSymbols) RegisterEnsignSymbols();
    UpdateApplyButton();
}
