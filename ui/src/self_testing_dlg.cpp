/*
 * Takes a resolution, a folio size and a color choice, and queues a test run with them. Edit texts
 * and numbers are kept apart: UpdateData(false) writes the numbers into the texts, and
 * UpdateData(true) parses the texts back. OnOK sets its result only if that parse succeeds.
 * RunTestRun reads the numbers alone, so edited texts count only after OnOK has returned true.
 */
#include "ui/self_testing_dlg.h"

#include <cstdint>

#include "engine/jobs/generated_jobs.h"
#include "platform/messages.h"

namespace ui {

namespace {

constexpr uint32_t AFX_IDP_PARSE_INT = 0xF110;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// An int edit: blanks around, an optional sign, digits within the int range.
bool ParseIntText(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    bool tooLarge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // The cap is one above INT32_MAX, so that -2147483648 still passes while 2147483648 is
        // refused below. It also keeps v from overflowing on a long run of digits, and tooLarge
        // remembers that digits were lost.
        if (v > int64_t{INT32_MAX} + 1)
            tooLarge = true, v = int64_t{INT32_MAX} + 1;
    }
    const bool hadDigits = i > digits;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (negative)
        v = -v;
    // The whole text must be used up: 12 with blanks around it passes, while 12a, a lone sign and
    // an empty text fail. On failure value is left untouched.
    if (!hadDigits || i != text.size() || tooLarge || v > INT32_MAX || v < INT32_MIN) {
        std::string message;
        if (!win::LoadString(AFX_IDP_PARSE_INT, message))
            message = "Please enter an integer.";
        win::AfxMessageBox(message);
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool CSelfTestingDlg::OnInitDialog() {
    m_nResult = 0;
    return UpdateData(false);
}

bool CSelfTestingDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_strResolution = std::to_string(m_nResolution);
        m_strWidth = std::to_string(m_nFolioWidth);
        m_strHeight = std::to_string(m_nFolioHeight);
        m_nColorCheck = m_bColorProof ? 1 : 0;
        return true;
    }
    // Parsing into locals leaves every number unchanged if one field is bad. The chain stops at
    // the first failure, so the user sees one message and not three.
    int32_t resolution = 0, width = 0, height = 0;
    if (!ParseIntText(m_strResolution, resolution) || !ParseIntText(m_strWidth, width) ||
        !ParseIntText(m_strHeight, height))
        return false;
    m_nResolution = resolution;
    m_nFolioWidth = width;
    m_nFolioHeight = height;
    m_bColorProof = m_nColorCheck ? 1 : 0;
    return true;
}

bool CSelfTestingDlg::OnOK() {
    // ParseIntText has already told the user what is wrong, and m_nResult keeps its value.
    if (!UpdateData(true))
        return false;
    m_nResult = win::IDOK;
    return true;
}

void CSelfTestingDlg::OnCancel() {
    m_nResult = win::IDCANCEL;
}

std::string CSelfTestingDlg::GetDlgItemText(int id) const {
    switch (id) {
        case IDC_RESOLUTION:
            return m_strResolution;
        case IDC_FOLIO_WIDTH:
            return m_strWidth;
        case IDC_FOLIO_HEIGHT:
            return m_strHeight;
        default:
            return {};
    }
}

// Text is stored as it comes and checked only when UpdateData(true) parses it.
void CSelfTestingDlg::SetDlgItemText(int id, std::string_view text) {
    switch (id) {
        case IDC_RESOLUTION:
            m_strResolution = std::string(text);
            break;
        case IDC_FOLIO_WIDTH:
            m_strWidth = std::string(text);
            break;
        case IDC_FOLIO_HEIGHT:
            m_strHeight = std::string(text);
            break;
        default:
            break;
    }
}

int CSelfTestingDlg::GetCheck(int id) const {
    return id == IDC_COLOR_PROOF ? m_nColorCheck : 0;
}

void CSelfTestingDlg::SetCheck(int id, int check) {
    if (id == IDC_COLOR_PROOF)
        m_nColorCheck = check ? 1 : 0;
}

int RunTestRun(const CSelfTestingDlg& dlg, const TestRunContext& context,
               engine::CQueueManager& queue) {
    engine::TestRunRequest request;
    request.currentFolder = context.currentFolder;
    request.plyExtension = context.plyExtension;
    request.dpi = dlg.m_nResolution;
    request.widthInches = dlg.m_nFolioWidth;
    request.heightInches = dlg.m_nFolioHeight;
    request.color = dlg.m_bColorProof != 0;
    request.deviceName = context.deviceName;
    std::string error;
    if (engine::QueueTestRun(request, queue, error))
        return 1;
    // The text comes from QueueTestRun, and the 0 below tells the caller that the run was not
    // queued.
    win::AfxMessageBox(error, win::MB_OK | win::MB_ICONEXCLAMATION);
    return 0;
}

}  // namespace ui
