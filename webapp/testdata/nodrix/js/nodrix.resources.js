window.NodrixMessages = <nsp:getProperty value="msg.values" encode="false"/>;
window.NodrixPage = <nsp:getProperty value="current.page" encode="false"/>;
