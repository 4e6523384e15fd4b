const $=i=>document.getElementById(i);
const path=decodeURIComponent(location.hash.slice(1));
const url="/fs"+path.split("/").map(encodeURIComponent).join("/");
$("name").textContent=path;
(async()=>{const r=await fetch(url,{credentials:"include"});
if(r.ok)$("text").value=await r.text();else if(r.status!=404)$("status").textContent=r.status+" "+r.statusText})();
$("save").onclick=async()=>{$("status").textContent="saving…";
const r=await fetch(url,{method:"PUT",credentials:"include",body:$("text").value,headers:{"X-Timestamp":String(Date.now())}});
$("status").textContent=r.ok?"saved":r.status+" "+r.statusText};
