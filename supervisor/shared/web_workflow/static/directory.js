const $=i=>document.getElementById(i);
let dir=decodeURIComponent(location.hash.slice(1))||"/";
if(!dir.endsWith("/"))dir+="/";
const enc=p=>p.split("/").map(encodeURIComponent).join("/");
const say=t=>{$("status").textContent=t};
const size=n=>n<1024?n+" B":n<1048576?(n/1024).toFixed(1)+" KiB":(n/1048576).toFixed(1)+" MiB";
async function call(method,path,opts={}){
  const r=await fetch("/fs"+enc(path),{method,credentials:"include",...opts});
  if(r.status>=400)throw new Error(method+" "+path+": "+r.status+" "+r.statusText);
  return r}
function button(text,fn,title){const b=document.createElement("button");b.className="plain";b.textContent=text;b.title=title||text;b.onclick=fn;return b}
async function refresh(){
  $("path").textContent=dir;
  try{
    const r=await call("GET",dir,{headers:{Accept:"application/json"}});
    const d=await r.json();
    $("usage").textContent=size(d.free*d.block_size)+" free of "+size(d.total*d.block_size)+(d.writable?"":" (read-only now)");
    const rows=[];
    if(dir!="/"){const up=dir.slice(0,dir.slice(0,-1).lastIndexOf("/")+1);
      rows.push({name:"..",directory:true,href:"#"+up,file_size:0,modified_ns:0})}
    d.files.sort((a,b)=>(b.directory-a.directory)||a.name.localeCompare(b.name));
    for(const f of d.files)rows.push(f);
    const body=$("list");body.textContent="";
    for(const f of rows){
      const tr=document.createElement("tr");tr.dataset.name=f.name;
      const td=()=>tr.appendChild(document.createElement("td"));
      td().textContent=f.directory?"\u{1F4C1}":"\u{1F4C4}";
      const a=document.createElement("a");a.textContent=f.name;
      if(f.href)a.href=f.href;else if(f.directory)a.href="#"+dir+f.name+"/";else a.href="/fs"+enc(dir+f.name);
      td().append(a);
      const s=td();s.className="n";s.textContent=f.directory?"":size(f.file_size);
      td().textContent=f.modified_ns?new Date(Number(BigInt(f.modified_ns)/1000000n)).toLocaleString():"";
      const act=td();
      if(f.name!=".."){
        if(!f.directory)act.append(button("edit",()=>{location.href="/edit/#"+dir+f.name}));
        act.append(button("rename",()=>rename(f.name),"rename "+f.name));
        act.append(button("delete",()=>remove(f.name,f.directory),"delete "+f.name))}
      body.append(tr)}
    say("")
  }catch(e){say(e.message)}}
async function upload(){
  for(const file of $("files").files){
    say("uploading "+file.name+"…");
    try{await call("PUT",dir+file.name,{body:file,headers:{"X-Timestamp":String(file.lastModified)}})}
    catch(e){say(e.message);return}}
  $("files").value="";await refresh()}
async function rename(name){
  const to=prompt("New name for "+name,name);if(!to||to==name)return;
  try{await call("MOVE",dir+name,{headers:{"X-Destination":"/fs"+enc(dir+to)}})}catch(e){say(e.message);return}
  await refresh()}
async function remove(name,isdir){
  if(!confirm("Delete "+name+(isdir?" and everything in it":"")+"?"))return;
  try{await call("DELETE",dir+name+(isdir?"/":""))}catch(e){say(e.message);return}
  await refresh()}
async function mkdir(){
  const name=$("dirname").value.trim();if(!name)return;
  try{await call("PUT",dir+name+"/",{headers:{"X-Timestamp":String(Date.now())}})}catch(e){say(e.message);return}
  $("dirname").value="";await refresh()}
$("upload").onclick=upload;$("mkdir").onclick=mkdir;
window.onhashchange=()=>{dir=decodeURIComponent(location.hash.slice(1))||"/";if(!dir.endsWith("/"))dir+="/";refresh()};
refresh();
