// Page scripts of the item setup forms (step 1 of the article, software and media wizards).
// The two list boxes RetuneClass (class name replacements) and strReplace (text
// replacements) hold one "find|replace" entry per option; on submit CheckForm copies them,
// joined by "$$$", into the hidden fields ClassList and ReplaceList. admin_Size grows or
// shrinks the source boxes of steps 2 and 3.

function tvForm() {
  return document.forms["myform"] || document.myform || document.forms[0];
}

function tvField(name) {
  var f = tvForm();
  return f ? f.elements[name] : null;
}

function tvTrim(s) {
  return String(s == null ? "" : s).replace(/^ +| +$/g, "");
}

// The entries of a list box, joined as the stored lists are.
function tvJoinList(select) {
  if (!select) return "";
  var parts = [];
  for (var i = 0; i < select.options.length; i++) {
    var v = select.options[i].value;
    if (v !== "") parts.push(v);
  }
  return parts.join("$$$");
}

// Checks the step 1 form before it is posted and fills ClassList and ReplaceList.
function CheckForm() {
  var checks = [
    ["ItemName", "请填写项目名称！"],
    ["SiteUrl", "请填写目标站点URL！"],
    ["RemoteListUrl", "请填写远程列表URL！"]
  ];
  for (var i = 0; i < checks.length; i++) {
    var field = tvField(checks[i][0]);
    if (field && tvTrim(field.value) === "") {
      alert(checks[i][1]);
      field.focus();
      return false;
    }
  }
  var site = tvField("SiteUrl");
  if (site && tvTrim(site.value).toLowerCase().indexOf("http") !== 0) {
    alert("目标站点URL输入错误，请在URL前面加上“http://”！");
    site.focus();
    return false;
  }
  var enc = tvField("Encoding");
  if (enc && tvTrim(enc.value).length < 3) {
    alert("请选择目标站点的文件编码！");
    enc.focus();
    return false;
  }
  var paged = tvForm().elements["IsPagination"], list = tvField("PaginalList");
  if (paged && list && tvRadioValue(paged) > 0 && tvTrim(list.value) === "") {
    alert("请填写远程分页列表URL！");
    list.focus();
    return false;
  }
  var classList = tvField("ClassList"), replaceList = tvField("ReplaceList");
  if (classList) classList.value = tvJoinList(tvField("RetuneClass"));
  if (replaceList) replaceList.value = tvJoinList(tvField("strReplace"));
  return true;
}

function tvRadioValue(group) {
  if (group.length === undefined) return group.checked ? parseInt(group.value, 10) || 0 : 0;
  for (var i = 0; i < group.length; i++) if (group[i].checked) return parseInt(group[i].value, 10) || 0;
  return 0;
}

// Asks for a find text and its replacement; null when cancelled or not usable. The two
// texts may not hold "|" or "$$$", which separate the stored entries.
function tvAskPair(findLabel, replaceLabel, oldFind, oldReplace, replaceRequired) {
  var find = prompt(findLabel, oldFind || "");
  if (find === null) return null;
  find = tvTrim(find);
  if (find === "") {
    alert("要替换的内容不能为空！");
    return null;
  }
  var repl = prompt(replaceLabel, oldReplace || "");
  if (repl === null) return null;
  repl = tvTrim(repl);
  if (replaceRequired && repl === "") {
    alert("替换后的内容不能为空！");
    return null;
  }
  if ((find + repl).indexOf("|") >= 0 || (find + repl).indexOf("$$$") >= 0) {
    alert("内容中不能含有“|”或“$$$”！");
    return null;
  }
  return find + "|" + repl;
}

function tvSelected(select) {
  if (!select || select.selectedIndex < 0) {
    alert("请先选择一项！");
    return null;
  }
  return select.options[select.selectedIndex];
}

function tvAdd(selectName, entry) {
  var select = tvField(selectName);
  if (!select || entry === null) return;
  for (var i = 0; i < select.options.length; i++) {
    if (select.options[i].value === entry) {
      alert("该项已经存在！");
      return;
    }
  }
  var option = new Option(entry, entry);
  select.options[select.options.length] = option;
  select.selectedIndex = select.options.length - 1;
}

function tvModify(selectName, findLabel, replaceLabel, replaceRequired) {
  var option = tvSelected(tvField(selectName));
  if (!option) return;
  var cut = option.value.indexOf("|");
  var oldFind = cut < 0 ? option.value : option.value.substring(0, cut);
  var oldRepl = cut < 0 ? "" : option.value.substring(cut + 1);
  var entry = tvAskPair(findLabel, replaceLabel, oldFind, oldRepl, replaceRequired);
  if (entry === null) return;
  option.value = entry;
  option.text = entry;
}

function tvDelete(selectName) {
  var select = tvField(selectName);
  var option = tvSelected(select);
  if (!option) return;
  if (confirm("确定要删除“" + option.text + "”吗？")) select.remove(select.selectedIndex);
}

// Class name replacements: a class name found on the remote page and the site's name for it.
function AddClass() {
  tvAdd("RetuneClass", tvAskPair("请输入目标网站的分类名称：", "替换为本站的分类名称：", "", "", true));
}
function ModifyClass() {
  tvModify("RetuneClass", "请输入目标网站的分类名称：", "替换为本站的分类名称：", true);
}
function DelClass() {
  tvDelete("RetuneClass");
}

// Text replacements applied to the collected content; the replacement may be empty.
function AddReplace() {
  tvAdd("strReplace", tvAskPair("请输入要替换的字符：", "替换为（可以为空）：", "", "", false));
}
function ModifyReplace() {
  tvModify("strReplace", "请输入要替换的字符：", "替换为（可以为空）：", false);
}
function DelReplace() {
  tvDelete("strReplace");
}

// Grows (num > 0) or shrinks (num < 0) the text area with id or name objname, by rows.
function admin_Size(num, objname) {
  var obj = document.getElementById(objname) || (tvForm() && tvForm().elements[objname]);
  if (!obj) return;
  var rows = parseInt(obj.rows, 10) || 10;
  if (rows + num >= 3) obj.rows = rows + num;
}
