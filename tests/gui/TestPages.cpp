/*
 * Defines the pages that the factory functions NewCallPage, NewChatPage, NewFileTransferPage and
 * NewAboutPage return to the code under test, and a process-wide Registry that records each page
 * made and how often each was destroyed, so that tests can check page lifetimes. Each page draws
 * its label on its dialog and counts poll messages; call and transfer pages close themselves by
 * deleting their own tab and then sending a removal message to the tab host's parent.
 */
#include "TestPages.h"

#include <algorithm>

namespace testpages {

Registry& Pages()
{
    // Built on its first use.
    static Registry registry;
    return registry;
}

bool Registry::Freed(const CConversationPage* page) const { return TimesFreed(page) > 0; }

int Registry::TimesFreed(const CConversationPage* page) const
{
    const auto last = std::find(made.rbegin(), made.rend(), page);
    // An address can appear in made more than once when memory is reused. The search from the back
    // finds the newest entry, whose index in made is also its index in timesFreed: with made = {A,
    // B, A}, the last A is found first, giving 3 - 0 - 1 = 2.
    return last == made.rend() ? 0 : timesFreed[static_cast<size_t>(made.rend() - last - 1)];
}

void PageDialog::DoPaint(WTL::CDCHandle dc)
{
    DrawBackground(dc);
    WTL::CRect client;
    GetClientRect(&client);
    // The label is centred in the client area with its bottom 80 pixels left out.
    client.bottom -= 80;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(20, 43, 84));
    dc.DrawText(label.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT PageDialog::OnPoll(UINT, WPARAM, LPARAM, BOOL&)
{
    // Every poll is counted, whether or not a test has set onPoll.
    ++polls;
    if (onPoll) onPoll();
    return 0;
}

template <class TInterface>
TestPage<TInterface>::TestPage()
{
    // made and timesFreed grow together, so their indices match.
    Pages().made.push_back(this);
    Pages().timesFreed.push_back(0);
}

template <class TInterface>
TestPage<TInterface>::~TestPage()
{
    Registry& pages = Pages();
    // freed logs every destruction in order, repeats included.
    pages.freed.push_back(this);
    const auto last = std::find(pages.made.rbegin(), pages.made.rend(), this);
    // Credits the newest entry for this address, the same one TimesFreed reads.
    if (last != pages.made.rend()) ++pages.timesFreed[static_cast<size_t>(pages.made.rend() - last - 1)];
}

// The constructor and destructor are defined only in this file, so the four kinds of page in use
// are instantiated here.
template class TestPage<CCallPage>;
template class TestPage<CChatPage>;
template class TestPage<CFileTransferPage>;
template class TestPage<CConversationPage>;

namespace {
// A page deletes its own tab before it asks to be removed.
void DeleteOwnTab(CTabHost* host, HWND page)
{
    const int index = host->FindTab(page);
    // Only a tab found after the first one is deleted; any result of 0 or less leaves the tab
    // control as it is.
    if (index > 0) host->GetTabCtrl().DeleteItem(index);
}
}  // namespace

void CallPage::CloseItself()
{
    // The tab goes before the removal message is sent, so the host handles that message with the
    // tab already gone.
    DeleteOwnTab(host, dialog);
    ::SendMessageW(host->GetParent(), WM_REMOVE_CALL_PAGE, reinterpret_cast<WPARAM>(dialog.m_hWnd), 0);
}

void FileTransferPage::AskCancel()
{
    // whileAsking runs before any closing, which lets a test act while the question is open; with
    // answerYes set, the page closes itself as a confirmed cancel would.
    ++asked;
    if (whileAsking) whileAsking();
    if (answerYes) CloseItself();
}

void FileTransferPage::CloseItself()
{
    DeleteOwnTab(host, dialog);
    ::SendMessageW(host->GetParent(), WM_REMOVE_TRANSFER_PAGE, reinterpret_cast<WPARAM>(dialog.m_hWnd), 0);
}

}  // namespace testpages

using namespace testpages;

CCallPage* NewCallPage(const std::string& contactName, const std::wstring& displayText, bool outgoing,
                       uint32_t call)
{
    // With noCallPages set, the factory returns null, so a test can see how the caller handles a
    // page that could not be made.
    if (Pages().noCallPages) return nullptr;
    CallPage* page = new CallPage;
    page->contactName = contactName;
    page->displayText = displayText;
    page->outgoing = outgoing;
    page->call = call;
    page->dialog.label = L"Call with " + displayText;
    return page;
}

CChatPage* NewChatPage(const std::string& contactName, const std::wstring& displayText)
{
    ChatPage* page = new ChatPage;
    page->contactName = contactName;
    page->displayText = displayText;
    page->dialog.label = L"Chat with " + displayText;
    return page;
}

CFileTransferPage* NewFileTransferPage(const std::string& contactName, const std::wstring& displayText,
                                       const std::wstring& path, const std::wstring& fileTitle,
                                       const std::string& transferId, bool outgoing)
{
    FileTransferPage* page = new FileTransferPage;
    page->contactName = contactName;
    page->displayText = displayText;
    page->path = path;
    page->fileTitle = fileTitle;
    page->transferId = transferId;
    page->outgoing = outgoing;
    page->dialog.label = L"File " + fileTitle;
    return page;
}

CConversationPage* NewAboutPage()
{
    AboutPage* page = new AboutPage;
    page->dialog.label = L"About";
    return page;
}
