// The pager under the item lists: ShowListPage(currentPage, pageCount, recordCount,
// pageSize, linkText, listName) writes, where it is called, the record count, first /
// previous / numbered / next / last links and a page selector. linkText is appended to each
// link; the other parameters of the current address (ChannelID ...) are kept, while page,
// action and D are dropped so that following a link never repeats an action.
function ShowListPage(currentPage, pageCount, recordCount, pageSize, linkText, listName) {
  function esc(s) {
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  }
  function href(n) {
    var params = new URLSearchParams(window.location.search);
    ["page", "action", "D"].forEach(function (k) {
      Array.from(params.keys()).forEach(function (key) { if (key.toLowerCase() === k.toLowerCase()) params.delete(key); });
    });
    params.set("page", String(n));
    var extra = linkText ? String(linkText).replace(/^[?&]/, "") : "";
    return "?" + params.toString() + (extra ? "&" + extra : "");
  }
  function link(n, text) {
    return '<a href="' + esc(href(n)) + '">' + text + "</a>";
  }
  currentPage = parseInt(currentPage, 10) || 0;
  pageCount = parseInt(pageCount, 10) || 0;
  recordCount = parseInt(recordCount, 10) || 0;
  pageSize = parseInt(pageSize, 10) || 0;
  var out = '<span class="tv-pager">共有 <b>' + recordCount + "</b> 个" + esc(listName || "") + "&nbsp;";
  if (currentPage > 1) {
    out += link(1, "首页") + link(currentPage - 1, "上一页");
  } else {
    out += '<span class="disabled">首页</span><span class="disabled">上一页</span>';
  }
  var first = Math.max(1, currentPage - 4), last = Math.min(pageCount, first + 9);
  for (var n = first; n <= last; n++) {
    out += n === currentPage ? '<span class="current">' + n + "</span>" : link(n, String(n));
  }
  if (currentPage < pageCount) {
    out += link(currentPage + 1, "下一页") + link(pageCount, "尾页");
  } else {
    out += '<span class="disabled">下一页</span><span class="disabled">尾页</span>';
  }
  out += "&nbsp;页次：<b>" + currentPage + "</b>/" + pageCount + "页 <b>" + pageSize + "</b>个/页";
  if (pageCount > 1) {
    out += '&nbsp;转到：<select onchange="if(this.value)window.location.href=this.value">';
    for (var p = 1; p <= pageCount; p++) {
      out += '<option value="' + esc(href(p)) + '"' + (p === currentPage ? " selected" : "") + ">第" + p + "页</option>";
    }
    out += "</select>";
  }
  out += "</span>";
  document.write(out);
}
