<%-- Template of resources.js.do?p=PAGE. "msg.values" (the labels of the page in the
     request's language) and "current.page" (the page data) are JSON objects written by the
     service; its JSON escapes every non-ASCII character, so they are inserted as they are. --%>
window.NodrixMessages = <nsp:getProperty value="msg.values" encode="false"/>;
window.NodrixPage = <nsp:getProperty value="current.page" encode="false"/>;
