// Reads a streamed run page as a browser would, to tell whether a remote value became
// markup or script: the <script> blocks as JavaScript (code and string literals), the HTML
// outside them, and the HTML that each string literal carries into an innerHTML.
#pragma once

#include <string>
#include <string_view>

namespace tv::test {

// "" when the page is safe; otherwise what is wrong, with the text around it:
//   - a tag img, svg, iframe, object or embed, or a tag with an onerror, onload, onmouseover
//     or onfocus attribute, in the page or in the HTML a script's string carries;
//   - a script block whose code (outside its string literals) calls alert, or that opens an
//     HTML comment (which changes where the block ends);
//   - a string literal of a script that runs past a line end.
// The payloads of the tests call alert(1) and carry <img .. onerror>, <script> and </script>.
std::string markupProblem(std::string_view page);

}  // namespace tv::test
