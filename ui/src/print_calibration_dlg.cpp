/*
 * Collects the settings for a calibration target and queues it as a print job. OnInitDialog copies
 * the context into the dialog's members, and both print handlers go through PrintTarget with one
 * differing flag. The result becomes IDOK only after the job was queued. The queue and the
 * calibrations in the context may both be null.
 */
#include "ui/print_calibration_dlg.h"

#include <utility>

#include "engine/jobs/generated_jobs.h"
#include "imaging/calibration.h"
#include "imaging/option_names.h"
#include "platform/messages.h"

namespace ui {

CPrintCalibrationDlg::CPrintCalibrationDlg(PrintCalibrationContext context)
    : m_context(std::move(context)) {}

bool CPrintCalibrationDlg::OnInitDialog() {
    m_nResult = 0;
    m_comboItems.clear();
    // Without calibrations the combo box stays empty, but the name is still taken from the
    // context.
    if (m_context.calibrations) {
        std::vector<imaging::CalibrationEntry*> entries;
        m_context.calibrations->GetEntriesOfColorSpace(entries, kColorSpace);
        for (const auto* entry : entries)
            m_comboItems.push_back(entry->name);
    }
    m_strName = m_context.caliFile;
    // Screen bars start switched on for every color type except RGB.
    m_bScreenBars = m_context.rasterColorType != kRgbColorType ? 1 : 0;
    m_nDitherMethod = imaging::DitherMethodFromName(m_context.ditherMethod);
    m_nDitherFlags = imaging::DitherFlagsFromNames(m_context.ditherFlag);
    return true;
}

int CPrintCalibrationDlg::PrintTarget(bool uncalibrate) {
    // A null queue ends the call without a message. As after a failed attempt, m_nResult keeps its
    // value.
    if (!m_context.queue)
        return 0;
    engine::CalibrationTargetRequest request;
    request.programDir = m_context.programDir;
    request.currentFolder = m_context.currentFolder;
    request.plyExtension = m_context.plyExtension;
    // The name comes from the member, not from the context, so text set through SetDlgItemText
    // since the dialog opened is used.
    request.calibrationName = m_strName;
    request.uncalibrate = uncalibrate;
    request.screenBars = m_bScreenBars != 0;
    request.compression = m_context.compression;
    request.proofDpi = m_context.proofDpi;
    request.ditherMethod = m_nDitherMethod;
    request.ditherFlags = static_cast<uint32_t>(m_nDitherFlags);
    request.deviceName = m_context.deviceName;
    request.calibrations = m_context.calibrations;
    std::string error;
    if (!engine::QueueCalibrationTarget(request, *m_context.queue, error)) {
        win::AfxMessageBox(error, win::MB_OK | win::MB_ICONEXCLAMATION);
        return 0;
    }
    m_nResult = win::IDOK;
    return 1;
}

int CPrintCalibrationDlg::OnPrintCalibration() {
    return PrintTarget(false);
}

int CPrintCalibrationDlg::OnPrintUncalibration() {
    return PrintTarget(true);
}

void CPrintCalibrationDlg::OnCancel() {
    m_nResult = win::IDCANCEL;
}

std::string CPrintCalibrationDlg::GetDlgItemText(int id) const {
    return id == IDC_CALIBRATION_NAME ? m_strName : std::string();
}

void CPrintCalibrationDlg::SetDlgItemText(int id, std::string_view text) {
    if (id == IDC_CALIBRATION_NAME)
        m_strName = std::string(text);
}

}  // namespace ui
