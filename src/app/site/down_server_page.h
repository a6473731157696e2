// The host site's download-server page (Tolvamer.DownServerPage, served as
// admin_Servered.asp): lists, adds, edits and deletes the rows of QX_DownServer of one
// channel. A server is a root row (depth 0, rootid = its own downid); a mirror is a row of
// depth 1 below a root. Changes are POSTs that the browser says come from this site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/pagehost/pagehost.h"

namespace tv::app {

// The longest name and address the page accepts.
inline constexpr size_t kMaxServerName = 50;
inline constexpr size_t kMaxServerPath = 255;

// One row as the form sends it.
struct DownServerForm {
  int32_t downid = 0;  // 0: a new row
  int32_t rootid = 0;  // 0: a server of its own; else the root the mirror belongs to
  std::string name, path, orders;
};

// Why the form cannot be stored ("" when it can), apart from the database checks: a name
// of 1 to 50 characters without control characters; an address of at most 255 characters
// that starts with "http://", "https://", "ftp://" or "/" and holds no blank, quote, angle
// bracket or control character; a sort number of 0 to 99999 (empty is 0).
std::string checkDownServerForm(const DownServerForm& form);

// False when the request's Sec-Fetch-Site, Origin or Referer shows that another site (host
// and port) sent it; a request carrying none of them passes.
bool sentFromThisSite(const page::Request& request);

class DownServerPage : public AutomationObject<DownServerPage> {
 public:
  static constexpr std::string_view kClassName = "DownServerPage";
  static const MemberTable<DownServerPage>& members();

  std::string DBConnstr;                            // site database
  std::string ScriptFileName = "admin_Servered.asp";  // the page forms post to

  // Writes what the request asks for: the list (no action), the form (action add or edit),
  // or a change (action save or del, POST only) followed by a redirect to the list.
  void ShowPage();

 private:
  void WriteList(int32_t channel, std::string_view notice);
  void WriteForm(int32_t channel, const DownServerForm& form, std::string_view error);
  void Save(int32_t channel);
  void Delete(int32_t channel);
  void Refuse(int32_t channel, int status, std::string_view message);
};

// Registers Tolvamer.DownServerPage.
void registerDownServerPage();

}  // namespace tv::app
