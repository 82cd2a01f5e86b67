// The program's conversation pages, made for the conversation window.
#include "AboutDlg.h"
#include "CallDlg.h"
#include "ChatDlg.h"
#include "ConversationPages.h"
#include "FileTransferDlg.h"

// Returns a new call dialog as a call page; the caller takes ownership of it, and every argument
// is passed on unchanged.
CCallPage* NewCallPage(const std::string& contactName, const std::wstring& displayText, bool outgoing,
                       uint32_t call)
{
    return new CCallDlg(contactName, displayText, outgoing, call);
}

CChatPage* NewChatPage(const std::string& contactName, const std::wstring& displayText)
{
    return new CChatDlg(contactName, displayText);
}

// Same for a file transfer, with the file's path, its title and the transfer's id passed straight
// through.
CFileTransferPage* NewFileTransferPage(const std::string& contactName, const std::wstring& displayText,
                                       const std::wstring& path, const std::wstring& fileTitle,
                                       const std::string& transferId, bool outgoing)
{
    return new CFileTransferDlg(contactName, displayText, path, fileTitle, transferId, outgoing);
}

// The about page takes no contact or text.
CConversationPage* NewAboutPage() { return new CAboutDlg; }
