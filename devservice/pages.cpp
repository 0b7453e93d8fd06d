/*
 * Builds the service's HTML replies as complete strings. Each page function puts together a body
 * and hands it to Page, which wraps it in the shared document shell. Page escapes the title but
 * inserts the body as it is, so a page function must pass its variable text through HtmlEscape
 * first. Nothing is kept between calls.
 */
#include "devservice/pages.h"

namespace vorn::devservice {

namespace {

std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           HtmlEscape(title) +
           "</title>\n<style>body{font-family:sans-serif;margin:2em;}"
           "label{display:inline-block;width:5em;}p.error{color:#b00;}</style>\n"
           "</head>\n<body>\n" +
           body + "</body>\n</html>\n";
}

}  // namespace

// Works through the bytes once, so the '&' of an entity just written is not escaped again: "a<b"
// becomes "a&lt;b". The five characters are ASCII, which leaves multi-byte UTF-8 sequences
// untouched. Both quote marks are covered so that the result can also stand inside an attribute
// value.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

// After a failed attempt only the user name is put back into the form; the password field always
// starts empty.
std::string SignInPage(const std::string& error, const std::string& userName) {
    std::string body = "<h1>Vorn 开发服务登录</h1>\n";
    if (!error.empty()) body += "<p class=\"error\">" + HtmlEscape(error) + "</p>\n";
    body += std::string("<form method=\"post\" action=\"") + HtmlEscape(kSignInAddress) + "\">\n" +
            "<p><label for=\"UserName\">用户名</label>"
            "<input type=\"text\" id=\"UserName\" name=\"UserName\" value=\"" +
            HtmlEscape(userName) + "\" autocomplete=\"username\"></p>\n"
            "<p><label for=\"Password\">密码</label>"
            "<input type=\"password\" id=\"Password\" name=\"Password\" "
            "autocomplete=\"current-password\"></p>\n"
            "<p><button type=\"submit\" id=\"LogOnButton\">登录</button></p>\n"
            "</form>\n";
    return Page("登录", body);
}

std::string HomePage(const std::string& userName) {
    return Page("首页", "<h1>首页</h1>\n<p>欢迎，" + HtmlEscape(userName) + "。</p>\n" +
                            "<p><a id=\"TemplateStepLink\" href=\"" +
                            HtmlEscape(kTemplateStepPath) + "\">加密模板</a></p>\n");
}

// Holds just a waiting text and a link home; the table itself comes from PlateListPage.
std::string TemplateStepPage() {
    return Page("加密模板", std::string("<h1>加密模板</h1>\n<p>正在读取模板列表……</p>\n") +
                                "<p><a href=\"" + HtmlEscape(kHomePath) + "\">返回首页</a></p>\n");
}

std::string PlateListPage(const std::vector<const TemplateRecord*>& templates) {
    // Bare lower-case cell tags with no white space inside: the client's reader looks for
    // exactly "<tr>", "<td>" and "</td>".
    std::string table =
        "<table><tr><th>编号</th><th>名称</th><th>密钥</th><th>默认</th><th>代码</th><th>值</th></tr>\n";
    // Rows follow the order of the vector, whose pointers must not be null. The number and value
    // need no escaping, as to_string yields only digits and a minus sign. With no templates the
    // table keeps its header row alone.
    for (const TemplateRecord* record : templates) {
        table += "<tr><td>" + std::to_string(record->number) + "</td><td>" +
                 HtmlEscape(record->name) + "</td><td>" + HtmlEscape(record->keyText) +
                 "</td><td>" + (record->isDefault ? "1" : "0") + "</td><td>" +
                 HtmlEscape(record->code) + "</td><td>" + std::to_string(record->value) +
                 "</td></tr>\n";
    }
    table += "</table>";
    return Page("模板列表", "<div id=\"DivText\">" + table + "</div>\n");
}

std::string MessagePage(const std::string& title, const std::string& text) {
    return Page(title, "<h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(text) + "</p>\n");
}

}  // namespace vorn::devservice
